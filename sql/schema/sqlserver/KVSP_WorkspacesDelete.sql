CREATE PROCEDURE KVSP_WorkspacesDelete
  @pWID int,
  @pRt int OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @TranCount int = @@TRANCOUNT, @ParentID int, @Level int, @Seq int, @ID int, @ViewName sysname,
          @Sql nvarchar(max);
  DECLARE @Doomed TABLE (Seq int IDENTITY(1, 1), ID int, Level int);
  DECLARE @Views TABLE (ID int, ViewName sysname);
  SET @pRt = 0;
  SELECT @ParentID = ParentID FROM Workspaces WHERE ID = @pWID;
  IF @ParentID IS NULL
  BEGIN
    SET @pRt = -1;
    RETURN;
  END
  IF @ParentID = 0
  BEGIN
    SET @pRt = -2;
    RETURN;
  END

  -- The workspace and its descendants, level by level; children have greater ids.
  SET @Level = 0;
  INSERT INTO @Doomed (ID, Level) VALUES (@pWID, 0);
  WHILE @@ROWCOUNT > 0
  BEGIN
    SET @Level = @Level + 1;
    INSERT INTO @Doomed (ID, Level)
      SELECT w.ID, @Level FROM Workspaces w JOIN @Doomed d ON d.ID = w.ParentID
        WHERE d.Level = @Level - 1 AND w.ID > d.ID;
  END
  INSERT INTO @Views (ID, ViewName)
    SELECT d.ID, v.ViewName FROM @Doomed d CROSS APPLY dbo.KVSF_WorkspacesRetrieveViewNames(d.ID) v;

  BEGIN TRANSACTION;
  SAVE TRANSACTION SavePoint;
  BEGIN TRY
    -- The deepest first, so no workspace outlives its parent.
    SELECT @Seq = MAX(Seq) FROM @Doomed;
    WHILE @Seq >= 1
    BEGIN
      SELECT @ID = ID FROM @Doomed WHERE Seq = @Seq;
      DELETE FROM Workspaces WHERE ID = @ID;
      DECLARE Drops CURSOR LOCAL FAST_FORWARD FOR SELECT ViewName FROM @Views WHERE ID = @ID;
      OPEN Drops;
      FETCH NEXT FROM Drops INTO @ViewName;
      WHILE @@FETCH_STATUS = 0
      BEGIN
        IF OBJECT_ID(QUOTENAME(@ViewName), 'V') IS NOT NULL
        BEGIN
          SET @Sql = N'DROP VIEW ' + QUOTENAME(@ViewName);
          EXEC sp_executesql @Sql;
        END
        FETCH NEXT FROM Drops INTO @ViewName;
      END
      CLOSE Drops;
      DEALLOCATE Drops;
      DELETE FROM Entity WHERE WID = @ID;
      DELETE FROM Entity_Flags WHERE WID = @ID;
      DELETE FROM Relationship WHERE WID = @ID;
      DELETE FROM Files WHERE WID = @ID;
      DELETE FROM Entity_History WHERE WID = @ID;
      DELETE FROM Files_History WHERE WID = @ID;
      SET @Seq = @Seq - 1;
    END
    COMMIT TRANSACTION;
  END TRY
  BEGIN CATCH
    IF CURSOR_STATUS('local', 'Drops') >= -1
      DEALLOCATE Drops;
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
