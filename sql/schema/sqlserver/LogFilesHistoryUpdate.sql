CREATE PROCEDURE LogFilesHistoryUpdate
  @FName nvarchar(255),
  @KVVersion nvarchar(15) = NULL,
  @IONum int = NULL,
  @Activity nchar(2) = NULL,
  @Audit nvarchar(7) = NULL,
  @HistoryOn bit,
  @inCRID nvarchar(40),
  @inWID int = 0
AS
BEGIN
  SET NOCOUNT ON;
  -- @inWID is accepted so that one call serves both schemas; it is 0 here.
  IF ISNULL(@HistoryOn, 0) <> 1
    RETURN;
  IF EXISTS (SELECT 1 FROM KVProperties WHERE Name = N'LogHistoryFiles' AND Value LIKE N'HISTORY_FILES_ALL')
    INSERT INTO Files_History (Date, Name, Type, Data, KVVersion, IONum, Audit, Activity, CRID)
      SELECT Date, Name, Type, Data, @KVVersion, @IONum, @Audit, @Activity, @inCRID
        FROM Files WHERE Name = @FName;
  ELSE
    INSERT INTO Files_History (Date, Name, Type, KVVersion, IONum, Audit, Activity, CRID)
      SELECT Date, Name, Type, @KVVersion, @IONum, @Audit, @Activity, @inCRID
        FROM Files WHERE Name = @FName;
END
