CREATE PROCEDURE DELETEBYIDS (pIds IN CLOB, pWid IN NUMBER) AS
  vDoc XMLTYPE;
  vState NUMBER := 0;
  vMessage NVARCHAR2(200);
BEGIN
  SAVEPOINT DeleteByIds;
  -- A list that is no XML fails here, before any change, as the server's error.
  vDoc := XMLTYPE(pIds);
  IF pWid = 0 THEN
    vState := 201;
    vMessage := ' Error deleting the entity table records by Id.';
    DELETE FROM ENTITY WHERE ID IN (SELECT TO_NUMBER(EXTRACTVALUE(VALUE(x), '/id/@id')) FROM TABLE(XMLSEQUENCE(EXTRACT(vDoc, '/root/id'))) x);
    vState := 211;
    vMessage := ' Error deleting the relationship table records by Id.';
    DELETE FROM RELATIONSHIP WHERE ID1 IN (SELECT TO_NUMBER(EXTRACTVALUE(VALUE(x), '/id/@id')) FROM TABLE(XMLSEQUENCE(EXTRACT(vDoc, '/root/id'))) x)
                                OR ID2 IN (SELECT TO_NUMBER(EXTRACTVALUE(VALUE(x), '/id/@id')) FROM TABLE(XMLSEQUENCE(EXTRACT(vDoc, '/root/id'))) x);
  ELSE
    vState := 203;
    vMessage := 'Error inserting entity specified by Id as deleted in the current workspace.';
    INSERT INTO ENTITY (KVAUDIT, CLASS, FROMARROW, FROMASSC, ID, NAME, SEQNUM, PROPERTIES, TOARROW, TOASSC, TYPE,
                        UPDATEDATE, KVGUID, PROPTYPE, SHORTPROPS, WID, WFLAGS)
    SELECT e.KVAUDIT, e.CLASS, e.FROMARROW, e.FROMASSC, e.ID, e.NAME, e.SEQNUM, e.PROPERTIES, e.TOARROW,
           e.TOASSC, e.TYPE, e.UPDATEDATE, e.KVGUID, e.PROPTYPE, e.SHORTPROPS, pWid, 4
      FROM ENTITY e
     WHERE e.ID IN (SELECT TO_NUMBER(EXTRACTVALUE(VALUE(x), '/id/@id')) FROM TABLE(XMLSEQUENCE(EXTRACT(vDoc, '/root/id'))) x) AND e.WID <> pWid AND e.WFLAGS <> 4
       AND e.WID = (SELECT MAX(v.WID) FROM ENTITY v
                     WHERE v.ID = e.ID
                       AND v.WID IN (SELECT p.ID FROM TABLE(KVSF_WORKSPACESPATHASTABLE(pWid)) p));
    vState := 201;
    vMessage := 'Error deleting the entity specified by Id from the current workspace.';
    DELETE FROM ENTITY WHERE ID IN (SELECT TO_NUMBER(EXTRACTVALUE(VALUE(x), '/id/@id')) FROM TABLE(XMLSEQUENCE(EXTRACT(vDoc, '/root/id'))) x) AND WID = pWid AND WFLAGS IN (1, 16);
    vState := 202;
    vMessage := 'Error marking the entity specified by Id as deleted in current workspace.';
    UPDATE ENTITY SET WFLAGS = 4 WHERE ID IN (SELECT TO_NUMBER(EXTRACTVALUE(VALUE(x), '/id/@id')) FROM TABLE(XMLSEQUENCE(EXTRACT(vDoc, '/root/id'))) x) AND WID = pWid AND WFLAGS = 2;
    vState := 213;
    vMessage := 'Error inserting relationships from current workspace.';
    INSERT INTO RELATIONSHIP (ID1, ID2, RELATION, SEQUENCE, WID, WFLAGS)
    SELECT r.ID1, r.ID2, r.RELATION, r.SEQUENCE, pWid, 4
      FROM RELATIONSHIP r
     WHERE (r.ID1 IN (SELECT TO_NUMBER(EXTRACTVALUE(VALUE(x), '/id/@id')) FROM TABLE(XMLSEQUENCE(EXTRACT(vDoc, '/root/id'))) x) OR r.ID2 IN (SELECT TO_NUMBER(EXTRACTVALUE(VALUE(x), '/id/@id')) FROM TABLE(XMLSEQUENCE(EXTRACT(vDoc, '/root/id'))) x)) AND r.WID <> pWid AND r.WFLAGS <> 4
       AND r.WID = (SELECT MAX(v.WID) FROM RELATIONSHIP v
                     WHERE v.ID1 = r.ID1 AND v.ID2 = r.ID2 AND v.RELATION = r.RELATION
                       AND (v.SEQUENCE = r.SEQUENCE OR (v.SEQUENCE IS NULL AND r.SEQUENCE IS NULL))
                       AND v.WID IN (SELECT p.ID FROM TABLE(KVSF_WORKSPACESPATHASTABLE(pWid)) p));
    vState := 211;
    vMessage := 'Error deleting relationships from current workspace.';
    DELETE FROM RELATIONSHIP WHERE (ID1 IN (SELECT TO_NUMBER(EXTRACTVALUE(VALUE(x), '/id/@id')) FROM TABLE(XMLSEQUENCE(EXTRACT(vDoc, '/root/id'))) x) OR ID2 IN (SELECT TO_NUMBER(EXTRACTVALUE(VALUE(x), '/id/@id')) FROM TABLE(XMLSEQUENCE(EXTRACT(vDoc, '/root/id'))) x)) AND WID = pWid AND WFLAGS IN (1, 16);
  END IF;
EXCEPTION WHEN OTHERS THEN
  -- Only this routine's work is undone; the caller's transaction stays open.
  ROLLBACK TO DeleteByIds;
  IF vState = 0 THEN
    RAISE;
  END IF;
  KVSP_RAISEERROR(50000, 16, vState, 0, 'DeleteByIds', vMessage);
END;
