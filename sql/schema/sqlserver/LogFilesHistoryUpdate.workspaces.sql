CREATE PROCEDURE LogFilesHistoryUpdate
  @FName nvarchar(255),
  @KVVersion nvarchar(15) = NULL,
  @IONum int = NULL,
  @Activity nchar(2) = NULL,
  @Audit nvarchar(7) = NULL,
  @HistoryOn bit,
  @inCRID nvarchar(40),
  @inWID int
AS
BEGIN
  SET NOCOUNT ON;
  IF ISNULL(@HistoryOn, 0) <> 1
    RETURN;
  DECLARE @WID int;
  -- The file's visible row in the workspace, one kept only for another workspace left out.
  SELECT TOP (1) @WID = f.WID
    FROM Files f
    JOIN dbo.KVSF_WorkspacesPathAsTable(@inWID) p ON p.ID = f.WID
    WHERE f.Name = @FName AND (f.WFlags <> 16 OR f.WID = @inWID)
    ORDER BY f.WID DESC;
  IF @WID IS NULL
    RETURN;
  IF EXISTS (SELECT 1 FROM KVProperties WHERE Name = N'LogHistoryFiles' AND Value LIKE N'HISTORY_FILES_ALL')
    INSERT INTO Files_History (Date, Name, Type, Data, KVVersion, IONum, Audit, Activity, CRID, WID, WFlags)
      SELECT Date, Name, Type, Data, @KVVersion, @IONum, @Audit, @Activity, @inCRID, WID, WFlags
        FROM Files WHERE Name = @FName AND WID = @WID;
  ELSE
    INSERT INTO Files_History (Date, Name, Type, KVVersion, IONum, Audit, Activity, CRID, WID, WFlags)
      SELECT Date, Name, Type, @KVVersion, @IONum, @Audit, @Activity, @inCRID, WID, WFlags
        FROM Files WHERE Name = @FName AND WID = @WID;
END
