CREATE FUNCTION SF_KV_LineCount (@InputString varchar(4000))
RETURNS int
AS
BEGIN
  IF ISNULL(DATALENGTH(@InputString), 0) = 0
    RETURN 0;
  -- Every line-end character counts, so a CR LF pair counts twice.
  RETURN 1 + DATALENGTH(@InputString) - DATALENGTH(REPLACE(@InputString, CHAR(13), ''))
           + DATALENGTH(@InputString) - DATALENGTH(REPLACE(@InputString, CHAR(10), ''));
END
