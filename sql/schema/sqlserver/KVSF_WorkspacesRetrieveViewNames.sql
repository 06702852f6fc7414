CREATE FUNCTION KVSF_WorkspacesRetrieveViewNames (@pWID int)
RETURNS @Names TABLE (TableName nvarchar(80), ViewName nvarchar(80))
AS
BEGIN
  DECLARE @Id nvarchar(11) = N'';
  IF @pWID > 0 AND EXISTS (SELECT 1 FROM Workspaces WHERE ID = @pWID)
    SET @Id = CAST(@pWID AS nvarchar(11));
  -- The history key is spelled "Entity_HIstory"; callers compare without regard to case.
  INSERT INTO @Names (TableName, ViewName) VALUES
    (N'Entity', CASE WHEN @Id = N'' THEN N'Entity' ELSE N'EntityWS' + @Id END),
    (N'Relationship', CASE WHEN @Id = N'' THEN N'Relationship' ELSE N'RelationshipWS' + @Id END),
    (N'Entity_HIstory', CASE WHEN @Id = N'' THEN N'Entity_HIstory' ELSE N'EntityHistoryWS' + @Id END),
    (N'Entity_Flags', CASE WHEN @Id = N'' THEN N'Entity_Flags' ELSE N'EntityFlagsWS' + @Id END),
    (N'Files', CASE WHEN @Id = N'' THEN N'Files' ELSE N'FilesWS' + @Id END),
    (N'Files_History', CASE WHEN @Id = N'' THEN N'Files_History' ELSE N'FilesHistoryWS' + @Id END);
  RETURN;
END
