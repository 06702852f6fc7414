CREATE FUNCTION SF_KV_IsUsrGrpMemberRdOrWrite (@usersGroups nvarchar(max), @id int)
RETURNS int
AS
BEGIN
  DECLARE @CrLf nchar(2) = NCHAR(13) + NCHAR(10), @Read nvarchar(2000), @Write nvarchar(2000), @Found int = 0;
  SELECT TOP (1) @Read = PermittedToRead, @Write = PermittedToWrite FROM Entityxml WHERE ID = @id;
  -- Each list is read as whole lines: a CR LF before and after every group.
  IF LEN(@Read) > 0
    SET @Found = dbo.SF_KV_IsUserGroupMember(@usersGroups,
                   CASE WHEN LEFT(@Read, 2) = @CrLf THEN N'' ELSE @CrLf END + @Read
                   + CASE WHEN RIGHT(@Read, 2) = @CrLf THEN N'' ELSE @CrLf END);
  IF @Found = 0 AND LEN(@Write) > 0
    SET @Found = dbo.SF_KV_IsUserGroupMember(@usersGroups,
                   CASE WHEN LEFT(@Write, 2) = @CrLf THEN N'' ELSE @CrLf END + @Write
                   + CASE WHEN RIGHT(@Write, 2) = @CrLf THEN N'' ELSE @CrLf END);
  RETURN @Found;
END
