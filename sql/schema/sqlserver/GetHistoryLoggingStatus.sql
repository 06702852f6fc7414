CREATE PROCEDURE GetHistoryLoggingStatus
  @LogHistoryEntity bit = 0 OUTPUT,
  @LogHistoryFiles bit = 0 OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  SET @LogHistoryEntity = CASE WHEN EXISTS (SELECT 1 FROM KVProperties WHERE Name = N'LogHistoryEntity')
                               THEN 1 ELSE 0 END;
  SET @LogHistoryFiles = CASE WHEN EXISTS (SELECT 1 FROM KVProperties WHERE Name = N'LogHistoryFiles')
                              THEN 1 ELSE 0 END;
END
