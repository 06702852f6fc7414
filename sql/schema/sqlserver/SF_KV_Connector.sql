CREATE FUNCTION SF_KV_Connector (@Class int, @TYPE int)
RETURNS varchar(10)
AS
BEGIN
  IF @Class = 2 AND @TYPE IN (7, 8, 9, 10, 315)
    RETURN 'T';
  RETURN 'F';
END
