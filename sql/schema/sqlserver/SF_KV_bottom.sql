CREATE FUNCTION SF_KV_bottom (@DDID int, @CLASS int, @type int)
RETURNS varchar(10)
AS
BEGIN
  IF @CLASS = 2
    RETURN CASE WHEN EXISTS (SELECT 1 FROM Relationship WHERE ID1 = @DDID AND Relation = 4 AND ID2 > 0)
                THEN 'F' ELSE 'T' END;
  IF @CLASS = 3
  BEGIN
    IF @type <> 7
      RETURN 'T';
    -- Type 7 is at the bottom unless one of its elements (relation 14) is of type 5 or 7.
    RETURN CASE WHEN EXISTS (SELECT 1 FROM Relationship r JOIN Entity e ON e.ID = r.ID2
                               WHERE r.ID1 = @DDID AND r.Relation = 14 AND e.Type IN (5, 7))
                THEN 'F' ELSE 'T' END;
  END
  RETURN 'F';
END
