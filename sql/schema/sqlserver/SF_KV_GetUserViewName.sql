CREATE FUNCTION SF_KV_GetUserViewName (@UserID nvarchar(255))
RETURNS nvarchar(80)
AS
BEGIN
  RETURN (SELECT TOP (1) ViewID FROM UserViews WHERE UserID = @UserID);
END
