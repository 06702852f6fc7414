CREATE PROCEDURE EntityExistsById
  @paramID int,
  @paramWID int,
  @paramExists int OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  IF @paramWID = 0
  BEGIN
    SELECT @paramExists = COUNT(*) FROM Entity WHERE ID = @paramID;
    RETURN;
  END
  DECLARE @WFlags int;
  -- The visible row: the one of the nearest workspace on the path.
  SELECT TOP (1) @WFlags = e.WFlags
    FROM Entity e
    JOIN dbo.KVSF_WorkspacesPathAsTable(@paramWID) p ON p.ID = e.WID
    WHERE e.ID = @paramID
    ORDER BY e.WID DESC;
  SET @paramExists = CASE WHEN @WFlags IS NOT NULL AND @WFlags <> 4 THEN 1 ELSE 0 END;
END
