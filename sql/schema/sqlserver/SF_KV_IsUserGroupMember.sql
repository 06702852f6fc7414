CREATE FUNCTION SF_KV_IsUserGroupMember (@usersGroups nvarchar(max), @itemsGroups nvarchar(max))
RETURNS int
AS
BEGIN
  DECLARE @CrLf nchar(2) = NCHAR(13) + NCHAR(10), @Start int, @End int, @Group nvarchar(max), @Found int;
  IF @usersGroups IS NULL OR @itemsGroups IS NULL
    RETURN 0;
  -- The user's groups, each after a CR LF; the first one the item lists, as a whole line, wins.
  SET @Start = CHARINDEX(@CrLf, @usersGroups);
  WHILE @Start > 0
  BEGIN
    SET @End = CHARINDEX(@CrLf, @usersGroups, @Start + 2);
    SET @Group = SUBSTRING(@usersGroups, @Start + 2,
                           CASE WHEN @End = 0 THEN LEN(@usersGroups + N'x') ELSE @End - @Start - 2 END);
    IF @Group <> N''
    BEGIN
      SET @Found = CHARINDEX(@CrLf + @Group + @CrLf, @itemsGroups);
      IF @Found > 0
        RETURN @Found;
    END
    SET @Start = @End;
  END
  RETURN 0;
END
