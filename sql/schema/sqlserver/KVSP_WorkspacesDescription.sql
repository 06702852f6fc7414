CREATE PROCEDURE KVSP_WorkspacesDescription
  @pWID int,
  @pDescription nvarchar(2000),
  @pModifiedBy nvarchar(80),
  @pRt int OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @TranCount int = @@TRANCOUNT;
  SET @pRt = 0;
  BEGIN TRANSACTION;
  SAVE TRANSACTION SavePoint;
  BEGIN TRY
    IF NOT EXISTS (SELECT 1 FROM Workspaces WITH (ROWLOCK, HOLDLOCK, XLOCK) WHERE ID = @pWID)
      SET @pRt = -1;
    ELSE
    BEGIN
      UPDATE Workspaces SET Description = @pDescription, ModifiedBy = @pModifiedBy, ModifiedOn = GETDATE()
        WHERE ID = @pWID;
      IF @@ROWCOUNT <> 1
        SET @pRt = -2;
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
