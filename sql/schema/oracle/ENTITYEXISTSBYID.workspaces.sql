CREATE PROCEDURE ENTITYEXISTSBYID (paramid IN INTEGER, paramWid IN INT, paramexists OUT INTEGER) AS
BEGIN
  IF paramWid = 0 THEN
    SELECT COUNT(*) INTO paramexists FROM ENTITY WHERE ID = paramid;
    RETURN;
  END IF;
  -- The visible row is the one of the greatest workspace on the path.
  SELECT COUNT(*) INTO paramexists FROM DUAL
   WHERE EXISTS (SELECT 1 FROM ENTITY e
                  WHERE e.ID = paramid AND NVL(e.WFLAGS, 0) <> 4
                    AND e.WID = (SELECT MAX(v.WID) FROM ENTITY v
                                  WHERE v.ID = paramid
                                    AND v.WID IN (SELECT p.ID FROM TABLE(KVSF_WORKSPACESPATHASTABLE(paramWid)) p)));
END;
