CREATE FUNCTION KVSF_WorkspacesPathAsTable (@inID int)
RETURNS @Path TABLE (Sequence int IDENTITY(1, 1), ID int, Name nvarchar(80), parentID int)
AS
BEGIN
  DECLARE @ID int, @Name nvarchar(80), @ParentID int;
  SELECT @ID = ID, @Name = Name, @ParentID = ParentID FROM Workspaces WHERE ID = @inID;
  WHILE @ID IS NOT NULL
  BEGIN
    INSERT INTO @Path (ID, Name, parentID) VALUES (@ID, @Name, @ParentID);
    -- Ancestors have smaller ids, so a damaged tree cannot send the walk round in a circle.
    IF @ParentID IS NULL OR @ParentID <= 0 OR @ParentID >= @ID
      BREAK;
    SET @ID = NULL;
    SELECT @ID = ID, @Name = Name, @ParentID = ParentID FROM Workspaces WHERE ID = @ParentID;
  END
  RETURN;
END
