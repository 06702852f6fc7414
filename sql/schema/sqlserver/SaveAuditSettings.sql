CREATE PROCEDURE SaveAuditSettings
  @in_Entity nvarchar(50),
  @in_File nvarchar(50)
AS
BEGIN
  IF @in_Entity IN (N'HISTORY_ENTITY_ALL', N'HISTORY_ENTITY_LIGHT')
  BEGIN
    UPDATE KVProperties SET Value = @in_Entity WHERE Name = N'LogHistoryEntity';
    IF @@ROWCOUNT = 0
      INSERT INTO KVProperties (Name, Value) VALUES (N'LogHistoryEntity', @in_Entity);
  END
  ELSE
    DELETE FROM KVProperties WHERE Name = N'LogHistoryEntity';

  IF @in_File IN (N'HISTORY_FILES_ALL', N'HISTORY_FILES_LIGHT')
  BEGIN
    UPDATE KVProperties SET Value = @in_File WHERE Name = N'LogHistoryFiles';
    IF @@ROWCOUNT = 0
      INSERT INTO KVProperties (Name, Value) VALUES (N'LogHistoryFiles', @in_File);
  END
  ELSE
    DELETE FROM KVProperties WHERE Name = N'LogHistoryFiles';
END
