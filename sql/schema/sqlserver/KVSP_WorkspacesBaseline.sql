CREATE PROCEDURE KVSP_WorkspacesBaseline
  @pWID int,
  @pBaseline bit,
  @pModifiedBy nvarchar(80),
  @pRt int OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @TranCount int = @@TRANCOUNT, @Baseline bit, @Count int;
  SET @pRt = 0;
  BEGIN TRANSACTION;
  SAVE TRANSACTION SavePoint;
  BEGIN TRY
    SELECT @Baseline = Baseline FROM Workspaces WITH (ROWLOCK, HOLDLOCK, XLOCK) WHERE ID = @pWID;
    IF @@ROWCOUNT = 0
      SET @pRt = -1;
    ELSE IF @Baseline <> @pBaseline
    BEGIN
      -- A workspace with children stays a baseline: they were made from it.
      IF @pBaseline = 0 AND EXISTS (SELECT 1 FROM Workspaces WHERE ParentID = @pWID)
        SET @pRt = -2;
      IF @pRt = 0
      BEGIN
        EXEC KVSP_CheckedOutCount @pWID, @Count OUTPUT;
        IF @Count < 0
          SET @pRt = -7;
        ELSE IF @Count > 0
          SET @pRt = -5;
      END
      IF @pRt = 0
      BEGIN
        EXEC KVSP_LockedCount @pWID, @Count OUTPUT;
        IF @Count < 0
          SET @pRt = -8;
        ELSE IF @Count > 0
          SET @pRt = -6;
      END
      IF @pRt = 0
      BEGIN
        UPDATE Workspaces SET Baseline = @pBaseline, ModifiedBy = @pModifiedBy, ModifiedOn = GETDATE()
          WHERE ID = @pWID;
        IF @@ROWCOUNT <> 1
          SET @pRt = -3;
      END
    END
    IF @pRt <> 0
      ROLLBACK TRANSACTION SavePoint;
    COMMIT TRANSACTION;
  END TRY
  BEGIN CATCH
    IF XACT_STATE() = 1
    BEGIN
      ROLLBACK TRANSACTION SavePoint;
      COMMIT TRANSACTION;
    END
    ELSE IF XACT_STATE() = -1 AND @TranCount = 0
      ROLLBACK TRANSACTION;
    THROW;
  END CATCH
END
