CREATE FUNCTION SF_KV_CaseSensitiveLikeCompare (@str1 varchar(max), @match varchar(max))
RETURNS int
AS
BEGIN
  IF @match IS NULL OR @match = ''
    RETURN 1;
  IF @str1 COLLATE Latin1_General_CS_AS LIKE @match COLLATE Latin1_General_CS_AS
    RETURN 1;
  RETURN 0;
END
