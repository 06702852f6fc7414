CREATE PROCEDURE KVSP_WorkspacesRename
  @pWID int,
  @pNewName nvarchar(80),
  @pModifiedBy nvarchar(80),
  @pRt int OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @TranCount int = @@TRANCOUNT, @ParentID int;
  SET @pRt = 0;
  IF LEN(ISNULL(@pNewName, N'')) = 0
  BEGIN
    SET @pRt = -2;
    RETURN;
  END
  BEGIN TRANSACTION;
  SAVE TRANSACTION SavePoint;
  BEGIN TRY
    SELECT @ParentID = ParentID FROM Workspaces WITH (ROWLOCK, HOLDLOCK, XLOCK) WHERE ID = @pWID;
    IF @@ROWCOUNT = 0
      SET @pRt = -1;
    ELSE IF EXISTS (SELECT 1 FROM Workspaces WHERE ParentID = @ParentID AND Name = @pNewName)
      SET @pRt = -3;
    ELSE
    BEGIN
      UPDATE Workspaces SET Name = @pNewName, ModifiedBy = @pModifiedBy, ModifiedOn = GETDATE()
        WHERE ID = @pWID;
      IF @@ROWCOUNT <> 1
        SET @pRt = -4;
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
