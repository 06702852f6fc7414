CREATE FUNCTION KVSP_WorkspacesEntityIDExistsIn (@pID int)
RETURNS @Found TABLE (Sequence int IDENTITY(1, 1), ID int, WFlags int, Name nvarchar(80))
AS
BEGIN
  DECLARE @Seq int = 1, @WID int;
  -- Where the entity was added ...
  INSERT INTO @Found (ID, WFlags, Name)
    SELECT w.ID, 1, w.Name FROM Workspaces w
      WHERE EXISTS (SELECT 1 FROM Entity e WHERE e.ID = @pID AND e.WID = w.ID AND e.WFlags = 1);
  -- ... and every workspace below that inherits it, until one deletes it.
  WHILE EXISTS (SELECT 1 FROM @Found WHERE Sequence = @Seq)
  BEGIN
    SELECT @WID = ID FROM @Found WHERE Sequence = @Seq;
    INSERT INTO @Found (ID, WFlags, Name)
      SELECT w.ID, 0, w.Name FROM Workspaces w
        WHERE w.ParentID = @WID AND w.ID > @WID
          AND NOT EXISTS (SELECT 1 FROM Entity e WHERE e.ID = @pID AND e.WID = w.ID AND e.WFlags = 4);
    SET @Seq = @Seq + 1;
  END
  -- An inheriting workspace with a row of its own holds a changed copy.
  UPDATE f SET WFlags = 2 FROM @Found f
    WHERE f.WFlags = 0 AND EXISTS (SELECT 1 FROM Entity e WHERE e.ID = @pID AND e.WID = f.ID);
  INSERT INTO @Found (ID, WFlags, Name)
    SELECT w.ID, 1, w.Name FROM Workspaces w
      WHERE EXISTS (SELECT 1 FROM Entity e WHERE e.ID = @pID AND e.WID = w.ID AND e.WFlags = 16);
  RETURN;
END
