CREATE FUNCTION SF_KV_CaseSensitiveCompare (@str1 varchar(max), @str2 varchar(max))
RETURNS int
AS
BEGIN
  -- 0: @str1 sorts first, 1: equal, 2: @str1 sorts last; by character code, a prefix first,
  -- trailing blanks not counted.
  IF @str1 IS NULL
    RETURN CASE WHEN @str2 IS NULL THEN 1 ELSE 0 END;
  IF @str2 IS NULL
    RETURN 2;
  IF @str1 COLLATE Latin1_General_BIN2 = @str2 COLLATE Latin1_General_BIN2
    RETURN 1;
  IF @str1 COLLATE Latin1_General_BIN2 < @str2 COLLATE Latin1_General_BIN2
    RETURN 0;
  RETURN 2;
END
