CREATE PROCEDURE DELETERELATION (pId1 IN NUMBER, pId2 IN NUMBER, pRel IN NUMBER, pWid IN NUMBER) AS
  vComplement NUMBER := pRel;
  vNumber NUMBER := 50000;
  vState NUMBER := 0;
  vMessage NVARCHAR2(200);
BEGIN
  SAVEPOINT DeleteRelation;
  IF pRel > 0 THEN
    IF MOD(pRel, 2) = 0 THEN
      vComplement := pRel + 1;
    ELSE
      vComplement := pRel - 1;
    END IF;
  END IF;
  IF pWid = 0 THEN
    vState := 211;
    vMessage := 'Failed to delete relationship in workspace.';
    DELETE FROM RELATIONSHIP r WHERE (r.ID1 = pId1 AND r.ID2 = pId2 AND (pRel = 0 OR r.RELATION = pRel))
                                 OR (r.ID1 = pId2 AND r.ID2 = pId1 AND (pRel = 0 OR r.RELATION = vComplement));
  ELSE
    vState := 213;
    vMessage := 'Failed inserting relationships marked as deleted into workspace.';
    INSERT INTO RELATIONSHIP (ID1, ID2, RELATION, SEQUENCE, WID, WFLAGS)
    SELECT r.ID1, r.ID2, r.RELATION, r.SEQUENCE, pWid, 4
      FROM RELATIONSHIP r
     WHERE ((r.ID1 = pId1 AND r.ID2 = pId2 AND (pRel = 0 OR r.RELATION = pRel))
                                 OR (r.ID1 = pId2 AND r.ID2 = pId1 AND (pRel = 0 OR r.RELATION = vComplement))) AND r.WID <> pWid AND r.WFLAGS <> 4
       AND r.WID = (SELECT MAX(v.WID) FROM RELATIONSHIP v
                     WHERE v.ID1 = r.ID1 AND v.ID2 = r.ID2 AND v.RELATION = r.RELATION
                       AND (v.SEQUENCE = r.SEQUENCE OR (v.SEQUENCE IS NULL AND r.SEQUENCE IS NULL))
                       AND v.WID IN (SELECT p.ID FROM TABLE(KVSF_WORKSPACESPATHASTABLE(pWid)) p));
    vState := 212;
    vMessage := 'Failed to delete relationship in workspace.';
    DELETE FROM RELATIONSHIP r WHERE ((r.ID1 = pId1 AND r.ID2 = pId2 AND (pRel = 0 OR r.RELATION = pRel))
                                 OR (r.ID1 = pId2 AND r.ID2 = pId1 AND (pRel = 0 OR r.RELATION = vComplement))) AND r.WID = pWid AND r.WFLAGS IN (1, 16);
  END IF;
EXCEPTION WHEN OTHERS THEN
  ROLLBACK TO DeleteRelation;
  KVSP_RAISEERROR(vNumber, 16, vState, 0, 'DeleteByRelation', vMessage);
END;
