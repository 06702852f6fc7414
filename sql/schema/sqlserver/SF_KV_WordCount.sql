CREATE FUNCTION SF_KV_WordCount (@InputString varchar(4000))
RETURNS int
AS
BEGIN
  DECLARE @Count int = 0, @Pos int = 1, @Length int = ISNULL(DATALENGTH(@InputString), 0);
  DECLARE @Previous char(1) = ' ', @Char char(1);
  -- A word starts where a character other than a blank or a line end follows one of them.
  WHILE @Pos <= @Length
  BEGIN
    SET @Char = SUBSTRING(@InputString, @Pos, 1);
    IF @Char NOT IN (' ', CHAR(13), CHAR(10)) AND @Previous IN (' ', CHAR(13), CHAR(10))
      SET @Count = @Count + 1;
    SET @Previous = @Char;
    SET @Pos = @Pos + 1;
  END
  RETURN @Count;
END
