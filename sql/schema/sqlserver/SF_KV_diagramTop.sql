CREATE FUNCTION SF_KV_diagramTop (@DDID int, @CLASS int)
RETURNS varchar(10)
AS
BEGIN
  IF @CLASS <> 1
    RETURN 'F';
  RETURN CASE WHEN EXISTS (SELECT 1 FROM Relationship WHERE ID1 = @DDID AND Relation = 5 AND ID2 > 0)
              THEN 'F' ELSE 'T' END;
END
