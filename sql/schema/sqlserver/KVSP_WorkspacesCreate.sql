CREATE PROCEDURE KVSP_WorkspacesCreate
  @pParentWID int,
  @pChildWSName nvarchar(80),
  @pCreatedBy nvarchar(80),
  @pDescription nvarchar(2000),
  @pRetID int OUTPUT,
  @pRetError int OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @TranCount int = @@TRANCOUNT, @Now datetime = GETDATE();
  DECLARE @Id nvarchar(11), @IdList nvarchar(max), @Filter nvarchar(max), @Seq int, @Last int;
  DECLARE @ViewName sysname, @Body nvarchar(max), @Sql nvarchar(max);
  DECLARE @Views TABLE (Seq int IDENTITY(1, 1), ViewName sysname, Body nvarchar(max));
  SELECT @pRetID = -1, @pRetError = 0;

  IF EXISTS (SELECT 1 FROM Workspaces WHERE ParentID = @pParentWID AND Name = @pChildWSName)
    SET @pRetError = -1;
  ELSE IF @pParentWID < 0
    SET @pRetError = -2;
  ELSE IF @pParentWID = 0 AND EXISTS (SELECT 1 FROM Workspaces WHERE ParentID = 0)
    SET @pRetError = -3;
  ELSE IF @pParentWID > 0 AND NOT EXISTS (SELECT 1 FROM Workspaces WHERE ID = @pParentWID)
    SET @pRetError = -4;
  ELSE IF EXISTS (SELECT 1 FROM Workspaces WHERE ID = @pParentWID AND Baseline = 0)
    SET @pRetError = -10;
  IF @pRetError <> 0
    RETURN;

  BEGIN TRANSACTION;
  SAVE TRANSACTION BeforeState;
  BEGIN TRY
    INSERT INTO Workspaces (Name, ParentID, Baseline, CreatedBy, CreatedOn, ModifiedBy, ModifiedOn, Description)
      VALUES (RTRIM(@pChildWSName), @pParentWID, 0, @pCreatedBy, @Now, @pCreatedBy, @Now, @pDescription);
    SET @pRetID = SCOPE_IDENTITY();
    SET @Id = CAST(@pRetID AS nvarchar(11));

    -- The path goes into the views as a list of numbers while it is short.
    SELECT @Last = MAX(Sequence) FROM dbo.KVSF_WorkspacesPathAsTable(@pRetID);
    IF @Last > 50
      SET @Filter = N'{a}.WID IN (SELECT ID FROM dbo.KVSF_WorkspacesPathAsTable(' + @Id + N'))';
    ELSE
    BEGIN
      SET @Seq = 1;
      WHILE @Seq <= @Last
      BEGIN
        SELECT @IdList = ISNULL(@IdList + N', ', N'') + CAST(ID AS nvarchar(11))
          FROM dbo.KVSF_WorkspacesPathAsTable(@pRetID) WHERE Sequence = @Seq;
        SET @Seq = @Seq + 1;
      END
      SET @Filter = N'{a}.WID in (' + @IdList + N')';
    END

    -- Each view shows a workspace's visible rows: per item the row of the nearest workspace
    -- on the path, leaving out rows kept only for another workspace.
    INSERT INTO @Views (ViewName, Body) VALUES
      (N'EntityWS' + @Id,
       N'SELECT e.Audit, e.Class, e.FromArrow, e.FromAssc, e.ID, e.Name, e.SeqNum, e.Properties, e.ToArrow, '
       + N'e.ToAssc, e.Type, e.UpdateDate, e.KVGuid, e.PropType, e.ShortProps, e.WID, e.WFlags FROM Entity e '
       + N'WHERE ' + REPLACE(@Filter, N'{a}', N'e') + N' AND (e.WFlags <> 16 OR e.WID = ' + @Id + N') '
       + N'AND e.WFlags <> 4 AND e.WID = (SELECT MAX(x.WID) FROM Entity x WHERE x.ID = e.ID AND '
       + REPLACE(@Filter, N'{a}', N'x') + N' AND (x.WFlags <> 16 OR x.WID = ' + @Id + N'))'),
      (N'RelationshipWS' + @Id,
       N'SELECT r.ID1, r.ID2, r.Relation, r.Sequence, r.WID, r.WFlags FROM Relationship r '
       + N'WHERE ' + REPLACE(@Filter, N'{a}', N'r') + N' AND (r.WFlags <> 16 OR r.WID = ' + @Id + N') '
       + N'AND r.WFlags <> 4 AND r.WID = (SELECT MAX(x.WID) FROM Relationship x WHERE x.ID1 = r.ID1 '
       + N'AND x.ID2 = r.ID2 AND x.Relation = r.Relation AND '
       + REPLACE(@Filter, N'{a}', N'x') + N' AND (x.WFlags <> 16 OR x.WID = ' + @Id + N'))'),
      (N'FilesWS' + @Id,
       N'SELECT f.Data, f.Date, f.Name, f.Type, f.WID, f.WFlags FROM Files f '
       + N'WHERE ' + REPLACE(@Filter, N'{a}', N'f') + N' AND (f.WFlags <> 16 OR f.WID = ' + @Id + N') '
       + N'AND f.WFlags <> 4 AND f.WID = (SELECT MAX(x.WID) FROM Files x WHERE x.Name = f.Name AND '
       + REPLACE(@Filter, N'{a}', N'x') + N' AND (x.WFlags <> 16 OR x.WID = ' + @Id + N'))'),
      (N'EntityHistoryWS' + @Id,
       N'SELECT h.Audit, h.Class, h.FromArrow, h.FromAssc, h.ID, h.Name, h.SeqNum, h.Properties, h.ToArrow, '
       + N'h.ToAssc, h.Type, h.UpdateDate, h.KVGuid, h.PropType, h.ShortProps, h.Snapshot, h.KVVersion, '
       + N'h.IONum, h.Activity, h.TimeStamp, h.CRID, h.ChangeAudit, h.WID, h.WFlags FROM Entity_History h '
       + N'WHERE ' + REPLACE(@Filter, N'{a}', N'h') + N' AND (h.WFlags <> 16 OR h.WID = ' + @Id + N') '
       + N'AND h.WID = (SELECT MAX(x.WID) FROM Entity_History x WHERE x.ID = h.ID AND '
       + REPLACE(@Filter, N'{a}', N'x') + N' AND (x.WFlags <> 16 OR x.WID = ' + @Id + N'))'),
      (N'FilesHistoryWS' + @Id,
       N'SELECT h.Data, h.Date, h.Name, h.Type, h.Snapshot, h.KVVersion, h.IONum, h.Audit, h.Activity, '
       + N'h.TimeStamp, h.CRID, h.WID, h.WFlags FROM Files_History h '
       + N'WHERE ' + REPLACE(@Filter, N'{a}', N'h') + N' AND (h.WFlags <> 16 OR h.WID = ' + @Id + N') '
       + N'AND h.WID = (SELECT MAX(x.WID) FROM Files_History x WHERE x.Name = h.Name AND '
       + REPLACE(@Filter, N'{a}', N'x') + N' AND (x.WFlags <> 16 OR x.WID = ' + @Id + N'))'),
      (N'EntityFlagsWS' + @Id,
       N'SELECT f.ToBeSentToNORVA, f.SentToNORVA, f.NORVALinkIn, f.NORVALinkOut, f.DDID, f.WID '
       + N'FROM Entity_Flags f WHERE ' + REPLACE(@Filter, N'{a}', N'f')
       + N' AND f.WID = (SELECT MAX(x.WID) FROM Entity_Flags x WHERE x.DDID = f.DDID AND '
       + REPLACE(@Filter, N'{a}', N'x') + N')');

    SET @Seq = 1;
    WHILE @Seq <= 6
    BEGIN
      SELECT @ViewName = ViewName, @Body = Body FROM @Views WHERE Seq = @Seq;
      IF EXISTS (SELECT 1 FROM INFORMATION_SCHEMA.VIEWS WHERE TABLE_NAME = @ViewName)
      BEGIN
        SET @Sql = N'DROP VIEW ' + QUOTENAME(@ViewName);
        EXEC sp_executesql @Sql;
      END
      SET @Sql = N'CREATE VIEW ' + QUOTENAME(@ViewName) + N' AS ' + @Body;
      EXEC sp_executesql @Sql;
      IF EXISTS (SELECT 1 FROM sys.database_principals WHERE name = N'KVUser' AND type = 'R')
      BEGIN
        SET @Sql = N'GRANT SELECT ON ' + QUOTENAME(@ViewName) + N' TO KVUSER';
        EXEC sp_executesql @Sql;
      END
      SET @Seq = @Seq + 1;
    END
    COMMIT TRANSACTION;
  END TRY
  BEGIN CATCH
    SET @pRetID = -1;
    IF XACT_STATE() = 1
    BEGIN
      ROLLBACK TRANSACTION BeforeState;
      COMMIT TRANSACTION;
    END
    ELSE IF XACT_STATE() = -1 AND @TranCount = 0
      ROLLBACK TRANSACTION;
    THROW;
  END CATCH
END
