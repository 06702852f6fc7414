CREATE PROCEDURE EntityExistsById
  @paramID int,
  @paramExists int OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  SELECT @paramExists = COUNT(*) FROM Entity WHERE ID = @paramID;
END
