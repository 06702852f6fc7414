CREATE PROCEDURE PurgeHistory
  @in_FromDate datetime = NULL,
  @in_ToDate datetime
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @TranCount int = @@TRANCOUNT, @Limit datetime;
  SET @Limit = DATEADD(second, 86399, @in_ToDate);
  -- No start date, or a zero date (the client's or the server's), purges from the beginning.
  IF @in_FromDate IN ('18991230', '19000101')
    SET @in_FromDate = NULL;
  BEGIN TRANSACTION;
  SAVE TRANSACTION PurgeHistorySavePoint;
  BEGIN TRY
    IF @in_FromDate IS NULL
    BEGIN
      DELETE FROM Files_History WHERE TimeStamp <= @Limit;
      DELETE FROM Entity_History WHERE TimeStamp <= @Limit;
    END
    ELSE
    BEGIN
      DELETE FROM Files_History WHERE TimeStamp >= @in_FromDate AND TimeStamp <= @Limit;
      DELETE FROM Entity_History WHERE TimeStamp >= @in_FromDate AND TimeStamp <= @Limit;
    END
    COMMIT TRANSACTION;
  END TRY
  BEGIN CATCH
    IF XACT_STATE() = 1
    BEGIN
      ROLLBACK TRANSACTION PurgeHistorySavePoint;
      COMMIT TRANSACTION;
    END
    ELSE IF XACT_STATE() = -1 AND @TranCount = 0
      ROLLBACK TRANSACTION;
    THROW;
  END CATCH
END
