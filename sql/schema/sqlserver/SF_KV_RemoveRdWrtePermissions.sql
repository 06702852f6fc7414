CREATE FUNCTION SF_KV_RemoveRdWrtePermissions (@memoin nvarchar(max))
RETURNS nvarchar(max)
AS
BEGIN
  DECLARE @Memo nvarchar(max), @Marker nvarchar(30), @Start int, @Next int, @Pass int = 1;
  IF @memoin IS NULL
    RETURN N'';
  SET @Memo = @memoin;
  -- Each property goes with its value, up to the next marker or the end.
  WHILE @Pass <= 2
  BEGIN
    SET @Marker = CASE WHEN @Pass = 1 THEN N'[[[Permitted to Read]]]' ELSE N'[[[Permitted to Write]]]' END;
    SET @Start = CHARINDEX(@Marker, @Memo);
    IF @Start > 0
    BEGIN
      SET @Next = CHARINDEX(N'[[[', @Memo, @Start + 3);
      SET @Memo = CASE WHEN @Next = 0 THEN LEFT(@Memo, @Start - 1)
                       ELSE STUFF(@Memo, @Start, @Next - @Start, N'') END;
    END
    SET @Pass = @Pass + 1;
  END
  RETURN @Memo;
END
