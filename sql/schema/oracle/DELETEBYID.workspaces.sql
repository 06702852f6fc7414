CREATE PROCEDURE DELETEBYID (pId IN INTEGER, pWid IN INT) AS
  vState NUMBER := 0;
  vMessage NVARCHAR2(200);
BEGIN
  SAVEPOINT DeleteById;
  IF pWid = 0 THEN
    vState := 201;
    vMessage := 'Error deleting the entity table record by Id.';
    DELETE FROM ENTITY WHERE ID = pId;
    vState := 211;
    vMessage := 'Error deleting the relationship table record by Id.';
    DELETE FROM RELATIONSHIP WHERE ID1 = pId OR ID2 = pId;
  ELSE
    vState := 203;
    vMessage := 'Error inserting entity specified by Id as deleted in the current workspace.';
    INSERT INTO ENTITY (KVAUDIT, CLASS, FROMARROW, FROMASSC, ID, NAME, SEQNUM, PROPERTIES, TOARROW, TOASSC, TYPE,
                        UPDATEDATE, KVGUID, PROPTYPE, SHORTPROPS, WID, WFLAGS)
    SELECT e.KVAUDIT, e.CLASS, e.FROMARROW, e.FROMASSC, e.ID, e.NAME, e.SEQNUM, e.PROPERTIES, e.TOARROW,
           e.TOASSC, e.TYPE, e.UPDATEDATE, e.KVGUID, e.PROPTYPE, e.SHORTPROPS, pWid, 4
      FROM ENTITY e
     WHERE e.ID = pId AND e.WID <> pWid AND e.WFLAGS <> 4
       AND e.WID = (SELECT MAX(v.WID) FROM ENTITY v
                     WHERE v.ID = e.ID
                       AND v.WID IN (SELECT p.ID FROM TABLE(KVSF_WORKSPACESPATHASTABLE(pWid)) p));
    vState := 201;
    vMessage := 'Error deleting the entity specified by Id from the current workspace.';
    DELETE FROM ENTITY WHERE ID = pId AND WID = pWid AND WFLAGS IN (1, 16);
    vState := 202;
    vMessage := 'Error marking the entity specified by Id as deleted in current workspace.';
    UPDATE ENTITY SET WFLAGS = 4 WHERE ID = pId AND WID = pWid AND WFLAGS = 2;
    vState := 213;
    vMessage := 'Error inserting relationships from current workspace.';
    INSERT INTO RELATIONSHIP (ID1, ID2, RELATION, SEQUENCE, WID, WFLAGS)
    SELECT r.ID1, r.ID2, r.RELATION, r.SEQUENCE, pWid, 4
      FROM RELATIONSHIP r
     WHERE (r.ID1 = pId OR r.ID2 = pId) AND r.WID <> pWid AND r.WFLAGS <> 4
       AND r.WID = (SELECT MAX(v.WID) FROM RELATIONSHIP v
                     WHERE v.ID1 = r.ID1 AND v.ID2 = r.ID2 AND v.RELATION = r.RELATION
                       AND (v.SEQUENCE = r.SEQUENCE OR (v.SEQUENCE IS NULL AND r.SEQUENCE IS NULL))
                       AND v.WID IN (SELECT p.ID FROM TABLE(KVSF_WORKSPACESPATHASTABLE(pWid)) p));
    vState := 211;
    vMessage := 'Error deleting relationships from current workspace.';
    DELETE FROM RELATIONSHIP WHERE (ID1 = pId OR ID2 = pId) AND WID = pWid AND WFLAGS IN (1, 16);
  END IF;
EXCEPTION WHEN OTHERS THEN
  ROLLBACK TO DeleteById;
  KVSP_RAISEERROR(50000, 16, vState, 0, 'DeleteById', vMessage);
END;
