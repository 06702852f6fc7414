CREATE PROCEDURE KVSP_WORKSPACESDELETEFILE (pFiles IN CLOB, pWid IN NUMBER, pReservedFiles IN CLOB,
                                            pRetError OUT INT) AS
  vFiles XMLTYPE := XMLTYPE(pFiles);
  vReserved XMLTYPE := XMLTYPE(pReservedFiles);
  vBaseline NUMBER;
  vReservedHits NUMBER;
  vOtherHits NUMBER;
BEGIN
  pRetError := 0;
  SAVEPOINT DeleteFile;
  BEGIN
    SELECT NVL(BASELINE, 0) INTO vBaseline FROM WORKSPACES WHERE ID = pWid;
  EXCEPTION WHEN OTHERS THEN
    pRetError := -4;
    RETURN;
  END;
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
      -- Own added rows go; own changed rows and rows seen from an ancestor
      -- are marked deleted here. Rows flagged 8 or 16 stay.
      UPDATE FILES SET DATA = NULL, KVDATE = SYSDATE, WFLAGS = 4
       WHERE WID = pWid AND WFLAGS = 2 AND NAME IN (SELECT l.NAME FROM (SELECT REPLACE(EXTRACTVALUE(VALUE(x), '/File/@Name'), '*', '%') NAME
                       FROM TABLE(XMLSEQUENCE(EXTRACT(vFiles, '/Root/File'))) x) l);
      INSERT INTO FILES (DATA, KVDATE, NAME, TYPE, WID, WFLAGS)
      SELECT NULL, SYSDATE, l.NAME, NULL, pWid, 4
        FROM (SELECT DISTINCT d.NAME FROM (SELECT REPLACE(EXTRACTVALUE(VALUE(x), '/File/@Name'), '*', '%') NAME
                       FROM TABLE(XMLSEQUENCE(EXTRACT(vFiles, '/Root/File'))) x) d) l
       WHERE NOT EXISTS (SELECT 1 FROM FILES f
                          WHERE f.WID = pWid AND f.WFLAGS <> 16 AND UPPER(f.NAME) = UPPER(l.NAME))
         AND EXISTS (SELECT 1 FROM FILES f
                      WHERE UPPER(f.NAME) = UPPER(l.NAME)
                        AND f.WID IN (SELECT p.ID FROM TABLE(KVSF_WORKSPACESPATHASTABLE(pWid)) p));
      DELETE FROM FILES WHERE WID = pWid AND WFLAGS = 1 AND NAME IN (SELECT l.NAME FROM (SELECT REPLACE(EXTRACTVALUE(VALUE(x), '/File/@Name'), '*', '%') NAME
                       FROM TABLE(XMLSEQUENCE(EXTRACT(vFiles, '/Root/File'))) x) l);
    EXCEPTION WHEN OTHERS THEN
      pRetError := -4;
    END;
  END IF;
  IF pRetError <> 0 THEN
    ROLLBACK TO DeleteFile;
  END IF;
END;
