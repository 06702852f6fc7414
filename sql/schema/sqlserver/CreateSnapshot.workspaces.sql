CREATE PROCEDURE CreateSnapshot
  @in_Date datetime,
  @o_RowCount int = 0 OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  -- Workspaces keep their whole history.
  SET @o_RowCount = 0;
END
