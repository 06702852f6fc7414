CREATE FUNCTION KVSP_WSENTITYIDEXISTSIN (pId IN INTEGER) RETURN WSENTITYIDEXISTSINTYPETABLE PIPELINED AS
  vList WSENTITYIDEXISTSINTYPETABLE := WSENTITYIDEXISTSINTYPETABLE();
  vRows NUMBER;
  PROCEDURE AddEntry (pWid IN NUMBER, pName IN VARCHAR2, pFlags IN NUMBER) IS
  BEGIN
    vList.EXTEND;
    vList(vList.COUNT) := WSENTITYIDEXISTSINTYPE(pWid, pName, pFlags);
  END;
BEGIN
  -- Where the entity was added, and the children that see it there.
  FOR w IN (SELECT DISTINCT s.ID, s.NAME FROM WORKSPACES s, ENTITY e
             WHERE e.WID = s.ID AND e.ID = pId AND e.WFLAGS = 1 ORDER BY s.ID) LOOP
    AddEntry(w.ID, w.NAME, 1);
    FOR c IN (SELECT k.ID, k.NAME FROM WORKSPACES k
               WHERE k.PARENTID = w.ID
                 AND NOT EXISTS (SELECT 1 FROM ENTITY e WHERE e.ID = pId AND e.WID = k.ID AND e.WFLAGS = 4)
               ORDER BY k.ID) LOOP
      AddEntry(c.ID, c.NAME, 0);
    END LOOP;
  END LOOP;
  FOR w IN (SELECT ID, NAME FROM WORKSPACES ORDER BY ID) LOOP
    AddEntry(w.ID, w.NAME, 0);
  END LOOP;
  FOR i IN 1 .. vList.COUNT LOOP
    IF vList(i).WFlags = 0 THEN
      SELECT COUNT(*) INTO vRows FROM ENTITY WHERE ID = pId AND WID = vList(i).ID;
      IF vRows > 0 THEN
        vList(i).WFlags := 2;
      END IF;
    END IF;
  END LOOP;
  FOR w IN (SELECT DISTINCT s.ID, s.NAME FROM WORKSPACES s, ENTITY e
             WHERE e.WID = s.ID AND e.ID = pId AND e.WFLAGS = 16 ORDER BY s.ID) LOOP
    AddEntry(w.ID, w.NAME, 1);
  END LOOP;
  FOR i IN 1 .. vList.COUNT LOOP
    PIPE ROW (vList(i));
  END LOOP;
  RETURN;
END;
