CREATE PROCEDURE CreateSnapshot
  @in_Date datetime,
  @o_RowCount int = 0 OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @TranCount int = @@TRANCOUNT, @Limit datetime, @FilesCount int;
  -- The snapshot keeps everything up to the end of the given day.
  SET @Limit = DATEADD(second, 86399, @in_Date);
  BEGIN TRANSACTION;
  SAVE TRANSACTION CreateSnapshotSavePoint;
  BEGIN TRY
    UPDATE h SET Snapshot = 1
      FROM Entity_History h
      WHERE h.TimeStamp <= @Limit AND h.Snapshot = 0
        AND h.TimeStamp = (SELECT MAX(l.TimeStamp) FROM Entity_History l
                             WHERE l.KVGuid = h.KVGuid AND l.TimeStamp <= @Limit AND l.Snapshot = 0);
    SET @o_RowCount = @@ROWCOUNT;
    DELETE FROM Entity_History WHERE Snapshot = 0 AND TimeStamp <= @Limit;

    UPDATE h SET Snapshot = 1
      FROM Files_History h
      WHERE h.TimeStamp <= @Limit AND h.Snapshot = 0
        AND h.TimeStamp = (SELECT MAX(l.TimeStamp) FROM Files_History l
                             WHERE l.Name = h.Name AND l.TimeStamp <= @Limit AND l.Snapshot = 0);
    SET @FilesCount = @@ROWCOUNT;
    DELETE FROM Files_History WHERE Snapshot = 0 AND TimeStamp <= @Limit;
    IF @o_RowCount = 0
      SET @o_RowCount = @FilesCount;
    COMMIT TRANSACTION;
  END TRY
  BEGIN CATCH
    IF XACT_STATE() = 1
    BEGIN
      ROLLBACK TRANSACTION CreateSnapshotSavePoint;
      COMMIT TRANSACTION;
    END
    ELSE IF XACT_STATE() = -1 AND @TranCount = 0
      ROLLBACK TRANSACTION;
    THROW;
  END CATCH
END
