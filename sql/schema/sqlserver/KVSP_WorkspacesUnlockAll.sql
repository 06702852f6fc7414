CREATE PROCEDURE KVSP_WorkspacesUnlockAll
  @pWID int,
  @pAudit nvarchar(7),
  @pRt int OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @TranCount int = @@TRANCOUNT;
  SET @pRt = 0;
  BEGIN TRANSACTION;
  SAVE TRANSACTION SavePoint;
  BEGIN TRY
    IF @pWID = 0
      UPDATE Entity SET ToArrow = 0, Audit = @pAudit, UpdateDate = GETDATE() WHERE Class <> 2;
    ELSE
    BEGIN
      -- Copies kept only to hold a lock go; the workspace's own rows are unlocked.
      DELETE FROM Entity WHERE WID = @pWID AND WFlags = 8 AND Class <> 2;
      UPDATE Entity SET ToArrow = 0, Audit = @pAudit, UpdateDate = GETDATE() WHERE WID = @pWID AND Class <> 2;
    END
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
