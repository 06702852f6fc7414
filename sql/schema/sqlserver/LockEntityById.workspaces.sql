CREATE PROCEDURE LockEntityById
  @pId int,
  @pWID int,
  @pLock int,
  @pAudit varchar(7),
  @pRt int OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @TranCount int = @@TRANCOUNT;
  DECLARE @Step int = 300, @RowWID int, @RowWFlags int, @ToArrow bit;
  SET @pRt = 0;
  BEGIN TRANSACTION LockEntityById;
  SAVE TRANSACTION LockEntityByIdSavePoint;
  SET LOCK_TIMEOUT 0;
  BEGIN TRY
    IF @pWID = 0
    BEGIN
      SET @Step = 101;
      SELECT TOP (1) @RowWID = WID, @RowWFlags = WFlags, @ToArrow = ISNULL(ToArrow, 0)
        FROM Entity WITH (ROWLOCK, HOLDLOCK, XLOCK)
        WHERE ID = @pId
        ORDER BY WID;
    END
    ELSE
    BEGIN
      SET @Step = 103;
      SELECT TOP (1) @RowWID = e.WID, @RowWFlags = e.WFlags, @ToArrow = ISNULL(e.ToArrow, 0)
        FROM Entity e WITH (ROWLOCK, HOLDLOCK, XLOCK)
        JOIN dbo.KVSF_WorkspacesPathAsTable(@pWID) p ON p.ID = e.WID
        WHERE e.ID = @pId
        ORDER BY e.WID DESC;
      IF @RowWFlags = 4
        SET @RowWID = NULL;
    END

    IF @RowWID IS NOT NULL AND @pLock <> 0
    BEGIN
      SET @Step = 107;
      IF @ToArrow <> 0
        SET @pRt = 104;
      ELSE IF @pWID = 0
        UPDATE Entity SET ToArrow = 1, Audit = @pAudit, UpdateDate = GETDATE() WHERE ID = @pId;
      ELSE IF @RowWID = @pWID
        UPDATE Entity SET ToArrow = 1 WHERE ID = @pId AND WID = @pWID;
      ELSE
      BEGIN
        -- The lock lives on a copy of the ancestor's row, flagged as held only for it.
        EXEC KVSP_WorkspacesInsertEntityInto @pId, @pWID;
        UPDATE Entity SET ToArrow = 1, WFlags = 8 WHERE ID = @pId AND WID = @pWID;
      END
    END
    ELSE IF @RowWID IS NOT NULL
    BEGIN
      SET @Step = 204;
      IF @ToArrow = 0
        SET @pRt = 200;
      ELSE IF @pWID = 0
        UPDATE Entity SET ToArrow = 0, Audit = @pAudit, UpdateDate = GETDATE() WHERE ID = @pId;
      ELSE IF @RowWID = @pWID AND @RowWFlags = 8
        DELETE FROM Entity WHERE ID = @pId AND WID = @pWID;
      ELSE
        UPDATE Entity SET ToArrow = 0, Audit = @pAudit, UpdateDate = GETDATE() WHERE ID = @pId AND WID = @pWID;
    END

    IF @pRt <> 0
      ROLLBACK TRANSACTION LockEntityByIdSavePoint;
    COMMIT TRANSACTION;
    SET LOCK_TIMEOUT -1;
  END TRY
  BEGIN CATCH
    SET LOCK_TIMEOUT -1;
    IF XACT_STATE() = 1
    BEGIN
      ROLLBACK TRANSACTION LockEntityByIdSavePoint;
      COMMIT TRANSACTION;
      -- A row another user holds is a refusal, not a failure.
      IF ERROR_NUMBER() = 1222
      BEGIN
        SET @pRt = @Step;
        RETURN;
      END
    END
    ELSE IF XACT_STATE() = -1 AND @TranCount = 0
      ROLLBACK TRANSACTION;
    THROW;
  END CATCH
END
