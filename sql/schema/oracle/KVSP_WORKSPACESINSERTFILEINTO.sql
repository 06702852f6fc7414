CREATE PROCEDURE KVSP_WORKSPACESINSERTFILEINTO (pFiles IN CLOB, pWid IN NUMBER, pReservedFiles IN CLOB,
                                                pRetError OUT INT) AS
  vFiles XMLTYPE := XMLTYPE(pFiles);
  vReserved XMLTYPE := XMLTYPE(pReservedFiles);
  vBaseline NUMBER;
  vReservedHits NUMBER;
  vOtherHits NUMBER;
BEGIN
  pRetError := 0;
  SAVEPOINT InsertFileIntoWS;
  -- An unknown workspace fails here with the server's error.
  SELECT NVL(BASELINE, 0) INTO vBaseline FROM WORKSPACES WHERE ID = pWid;
  -- Reserved files live in workspace 1 only; a baseline takes no other file.
  SELECT COUNT(*) INTO vReservedHits FROM (SELECT REPLACE(EXTRACTVALUE(VALUE(x), '/File/@Name'), '*', '%') NAME
                       FROM TABLE(XMLSEQUENCE(EXTRACT(vFiles, '/Root/File'))) x) l
   WHERE EXISTS (SELECT 1 FROM (SELECT REPLACE(EXTRACTVALUE(VALUE(x), '/ReservedFile/@Name'), '*', '%') PATTERN
                       FROM TABLE(XMLSEQUENCE(EXTRACT(vReserved, '/ReservedFiles/ReservedFile'))) x) r WHERE UPPER(l.NAME) LIKE UPPER(r.PATTERN));
  SELECT COUNT(*) INTO vOtherHits FROM (SELECT REPLACE(EXTRACTVALUE(VALUE(x), '/File/@Name'), '*', '%') NAME
                       FROM TABLE(XMLSEQUENCE(EXTRACT(vFiles, '/Root/File'))) x) l
   WHERE NOT EXISTS (SELECT 1 FROM (SELECT REPLACE(EXTRACTVALUE(VALUE(x), '/ReservedFile/@Name'), '*', '%') PATTERN
                       FROM TABLE(XMLSEQUENCE(EXTRACT(vReserved, '/ReservedFiles/ReservedFile'))) x) r WHERE UPPER(l.NAME) LIKE UPPER(r.PATTERN));
  IF vReservedHits > 0 AND pWid <> 1 THEN
    pRetError := -1;
  ELSIF vReservedHits > 0 AND vBaseline = 1 AND vOtherHits > 0 THEN
    pRetError := -2;
  ELSIF vReservedHits = 0 AND vBaseline = 1 THEN
    pRetError := -3;
  END IF;
  IF pRetError = 0 THEN
    BEGIN
      UPDATE FILES SET KVDATE = SYSDATE
       WHERE WID = pWid AND WFLAGS <> 4 AND UPPER(NAME) IN (SELECT UPPER(l.NAME) FROM (SELECT REPLACE(EXTRACTVALUE(VALUE(x), '/File/@Name'), '*', '%') NAME
                       FROM TABLE(XMLSEQUENCE(EXTRACT(vFiles, '/Root/File'))) x) l);
      INSERT INTO FILES (DATA, KVDATE, NAME, TYPE, WID, WFLAGS)
      SELECT NULL, SYSDATE, l.NAME, NULL, pWid, 2
        FROM (SELECT DISTINCT d.NAME FROM (SELECT REPLACE(EXTRACTVALUE(VALUE(x), '/File/@Name'), '*', '%') NAME
                       FROM TABLE(XMLSEQUENCE(EXTRACT(vFiles, '/Root/File'))) x) d) l
       WHERE NOT EXISTS (SELECT 1 FROM FILES f
                          WHERE f.WID = pWid AND f.WFLAGS <> 16 AND UPPER(f.NAME) = UPPER(l.NAME));
      UPDATE FILES SET WFLAGS = 2, KVDATE = SYSDATE
       WHERE WID = pWid AND WFLAGS = 4 AND UPPER(NAME) IN (SELECT UPPER(l.NAME) FROM (SELECT REPLACE(EXTRACTVALUE(VALUE(x), '/File/@Name'), '*', '%') NAME
                       FROM TABLE(XMLSEQUENCE(EXTRACT(vFiles, '/Root/File'))) x) l);
    EXCEPTION WHEN OTHERS THEN
      pRetError := -4;
    END;
  END IF;
  IF pRetError <> 0 THEN
    ROLLBACK TO InsertFileIntoWS;
  END IF;
END;
