CREATE PROCEDURE DELETERELATIONS (pRels IN CLOB, pWid IN NUMBER) AS
  vDoc XMLTYPE;
  vNumber NUMBER := 50000;
  vState NUMBER := 0;
  vMessage NVARCHAR2(200);
BEGIN
  SAVEPOINT DeleteRelations;
  vNumber := 50001;
  vState := 111;
  vMessage := 'Failed to parse incoming xml.';
  vDoc := XMLTYPE(pRels);
  vNumber := 50000;
  -- A pair matches in its direction with its relation, and the other way
  -- round with the complement (even + 1, odd - 1); relation 0 matches any.
  IF pWid = 0 THEN
    vState := 211;
    vMessage := 'Failed to delete relationship in workspace.';
    DELETE FROM RELATIONSHIP r WHERE EXISTS (SELECT 1 FROM (SELECT TO_NUMBER(EXTRACTVALUE(VALUE(x), '/Rel/@id1')) id1,
                           TO_NUMBER(EXTRACTVALUE(VALUE(x), '/Rel/@id2')) id2,
                           TO_NUMBER(EXTRACTVALUE(VALUE(x), '/Rel/@Rel')) rel
                      FROM TABLE(XMLSEQUENCE(EXTRACT(vDoc, '/root/Rel'))) x) q
                   WHERE (r.ID1 = q.id1 AND r.ID2 = q.id2 AND (q.rel = 0 OR r.RELATION = q.rel))
                      OR (r.ID1 = q.id2 AND r.ID2 = q.id1
                          AND (q.rel = 0 OR r.RELATION = CASE WHEN MOD(q.rel, 2) = 0 THEN q.rel + 1
                                                                ELSE q.rel - 1 END)));
  ELSE
    vState := 213;
    vMessage := 'Failed inserting relationships marked as deleted into workspace.';
    INSERT INTO RELATIONSHIP (ID1, ID2, RELATION, SEQUENCE, WID, WFLAGS)
    SELECT r.ID1, r.ID2, r.RELATION, r.SEQUENCE, pWid, 4
      FROM RELATIONSHIP r
     WHERE (EXISTS (SELECT 1 FROM (SELECT TO_NUMBER(EXTRACTVALUE(VALUE(x), '/Rel/@id1')) id1,
                           TO_NUMBER(EXTRACTVALUE(VALUE(x), '/Rel/@id2')) id2,
                           TO_NUMBER(EXTRACTVALUE(VALUE(x), '/Rel/@Rel')) rel
                      FROM TABLE(XMLSEQUENCE(EXTRACT(vDoc, '/root/Rel'))) x) q
                   WHERE (r.ID1 = q.id1 AND r.ID2 = q.id2 AND (q.rel = 0 OR r.RELATION = q.rel))
                      OR (r.ID1 = q.id2 AND r.ID2 = q.id1
                          AND (q.rel = 0 OR r.RELATION = CASE WHEN MOD(q.rel, 2) = 0 THEN q.rel + 1
                                                                ELSE q.rel - 1 END)))) AND r.WID <> pWid AND r.WFLAGS <> 4
       AND r.WID = (SELECT MAX(v.WID) FROM RELATIONSHIP v
                     WHERE v.ID1 = r.ID1 AND v.ID2 = r.ID2 AND v.RELATION = r.RELATION
                       AND (v.SEQUENCE = r.SEQUENCE OR (v.SEQUENCE IS NULL AND r.SEQUENCE IS NULL))
                       AND v.WID IN (SELECT p.ID FROM TABLE(KVSF_WORKSPACESPATHASTABLE(pWid)) p));
    vState := 212;
    vMessage := 'Failed to delete relationships in workspace.';
    DELETE FROM RELATIONSHIP r WHERE (EXISTS (SELECT 1 FROM (SELECT TO_NUMBER(EXTRACTVALUE(VALUE(x), '/Rel/@id1')) id1,
                           TO_NUMBER(EXTRACTVALUE(VALUE(x), '/Rel/@id2')) id2,
                           TO_NUMBER(EXTRACTVALUE(VALUE(x), '/Rel/@Rel')) rel
                      FROM TABLE(XMLSEQUENCE(EXTRACT(vDoc, '/root/Rel'))) x) q
                   WHERE (r.ID1 = q.id1 AND r.ID2 = q.id2 AND (q.rel = 0 OR r.RELATION = q.rel))
                      OR (r.ID1 = q.id2 AND r.ID2 = q.id1
                          AND (q.rel = 0 OR r.RELATION = CASE WHEN MOD(q.rel, 2) = 0 THEN q.rel + 1
                                                                ELSE q.rel - 1 END)))) AND r.WID = pWid AND r.WFLAGS IN (1, 16);
  END IF;
EXCEPTION WHEN OTHERS THEN
  ROLLBACK TO DeleteRelations;
  KVSP_RAISEERROR(vNumber, 16, vState, 0, 'DeleteByRelations', vMessage);
END;
