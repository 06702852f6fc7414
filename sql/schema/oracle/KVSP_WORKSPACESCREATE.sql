CREATE PROCEDURE KVSP_WORKSPACESCREATE (pParentWid IN INT, pChildWSName IN NVARCHAR2, pCreatedBy IN NVARCHAR2,
                                        pDescription IN VARCHAR, pRetId OUT INT, pRetError OUT INT) AS
  vCount NUMBER;
  vBaseline NUMBER;
  vNow DATE := SYSDATE;
  vN VARCHAR2(20);
  vPath VARCHAR2(200);
  -- Creating a view commits; on its own transaction it leaves the caller's open.
  FUNCTION RunDdl (pText IN VARCHAR2) RETURN BOOLEAN IS
    PRAGMA AUTONOMOUS_TRANSACTION;
  BEGIN
    EXECUTE IMMEDIATE pText;
    RETURN TRUE;
  EXCEPTION WHEN OTHERS THEN
    RETURN FALSE;
  END;
  -- The visible row of an item: the greatest workspace of the path whose row
  -- is not another workspace's foreign-only row.
  FUNCTION Visible (pTable IN VARCHAR2, pAlias IN VARCHAR2, pKey IN VARCHAR2) RETURN VARCHAR2 IS
  BEGIN
    RETURN pAlias || '.WID = (SELECT MAX(v.WID) FROM ' || pTable || ' v WHERE ' || pKey
           || ' AND (v.WFLAGS <> 16 OR v.WID = ' || vN || ') AND v.WID IN (' || vPath || '))';
  END;
BEGIN
  pRetId := 0;
  pRetError := 0;
  SAVEPOINT WorkspacesCreate;
  SELECT COUNT(*) INTO vCount FROM WORKSPACES WHERE PARENTID = pParentWid AND NAME = pChildWSName;
  IF vCount > 0 THEN
    pRetError := -1;
    RETURN;
  END IF;
  IF pParentWid < 0 THEN
    pRetError := -2;
    RETURN;
  END IF;
  IF pParentWid = 0 THEN
    SELECT COUNT(*) INTO vCount FROM WORKSPACES WHERE PARENTID = 0;
    IF vCount > 0 THEN
      pRetError := -3;
      RETURN;
    END IF;
  ELSE
    BEGIN
      SELECT NVL(BASELINE, 0) INTO vBaseline FROM WORKSPACES WHERE ID = pParentWid;
    EXCEPTION WHEN NO_DATA_FOUND THEN
      pRetError := -4;
      RETURN;
    END;
    IF vBaseline = 0 THEN
      pRetError := -10;
      RETURN;
    END IF;
  END IF;
  BEGIN
    SELECT SQ_WORKSPACES_ID.NEXTVAL INTO pRetId FROM DUAL;
    INSERT INTO WORKSPACES (ID, NAME, PARENTID, BASELINE, CREATEDBY, CREATEDON, MODIFIEDBY, MODIFIEDON, DESCRIPTION)
    VALUES (pRetId, RTRIM(pChildWSName), pParentWid, 0, pCreatedBy, vNow, pCreatedBy, vNow, pDescription);
  EXCEPTION WHEN OTHERS THEN
    pRetError := -5;
  END;
  IF pRetError = 0 THEN
    BEGIN
      SELECT COUNT(*) INTO vCount FROM TABLE(KVSF_WORKSPACESPATHASTABLE(pRetId));
    EXCEPTION WHEN OTHERS THEN
      pRetError := -6;
    END;
  END IF;
  IF pRetError = 0 AND vCount > 0 THEN
    -- The id is a number drawn from the sequence; nothing else enters the texts.
    vN := TO_CHAR(pRetId);
    vPath := 'SELECT p.ID FROM TABLE(KVSF_WORKSPACESPATHASTABLE(' || vN || ')) p';
    IF NOT RunDdl('CREATE OR REPLACE VIEW EntityWS' || vN || ' AS SELECT e.KVAUDIT, e.CLASS, e.FROMARROW, '
        || 'e.FROMASSC, e.ID, e.NAME, e.SEQNUM, e.PROPERTIES, e.TOARROW, e.TOASSC, e.TYPE, e.UPDATEDATE, '
        || 'e.KVGUID, e.PROPTYPE, e.SHORTPROPS, e.WID, e.WFLAGS FROM ENTITY e WHERE e.WFLAGS <> 4 AND '
        || Visible('ENTITY', 'e', 'v.ID = e.ID')) THEN
      pRetError := -7;
    ELSIF NOT RunDdl('CREATE OR REPLACE VIEW RelationWS' || vN || ' AS SELECT r.ID1, r.ID2, r.RELATION, '
        || 'r.SEQUENCE, r.WID, r.WFLAGS FROM RELATIONSHIP r WHERE r.WFLAGS <> 4 AND '
        || Visible('RELATIONSHIP', 'r', 'v.ID1 = r.ID1 AND v.ID2 = r.ID2 AND v.RELATION = r.RELATION AND '
                   || '(v.SEQUENCE = r.SEQUENCE OR (v.SEQUENCE IS NULL AND r.SEQUENCE IS NULL))')) THEN
      pRetError := -8;
    ELSIF NOT RunDdl('CREATE OR REPLACE VIEW EntityHistoryWS' || vN || ' AS SELECT h.KVAUDIT, h.CLASS, '
        || 'h.FROMARROW, h.FROMASSC, h.ID, h.NAME, h.SEQNUM, h.PROPERTIES, h.TOARROW, h.TOASSC, h.TYPE, '
        || 'h.UPDATEDATE, h.KVGUID, h.PROPTYPE, h.SHORTPROPS, h.SNAPSHOT, h.KVVERSION, h.IONUM, h.ACTIVITY, '
        || 'h.TIMESTAMP, h.CRID, h.CHANGEAUDIT, h.WID, h.WFLAGS FROM ENTITY_HISTORY h WHERE '
        || Visible('ENTITY_HISTORY', 'h', 'v.ID = h.ID')) THEN
      pRetError := -12;
    ELSIF NOT RunDdl('CREATE OR REPLACE VIEW EntityFlagsWS' || vN || ' AS SELECT f.TOBESENTTONORVA, '
        || 'f.SENTTONORVA, f.NORVALINKIN, f.NORVALINKOUT, f.DDID, f.WID FROM ENTITY_FLAGS f WHERE f.WID = '
        || '(SELECT MAX(v.WID) FROM ENTITY_FLAGS v WHERE v.DDID = f.DDID AND v.WID IN (' || vPath || '))') THEN
      pRetError := -14;
    ELSIF NOT RunDdl('CREATE OR REPLACE VIEW FilesWS' || vN || ' AS SELECT f.DATA, f.KVDATE, f.NAME, f.TYPE, '
        || 'f.WID, f.WFLAGS FROM FILES f WHERE f.WFLAGS <> 4 AND ' || Visible('FILES', 'f', 'v.NAME = f.NAME')) THEN
      pRetError := -11;
    ELSIF NOT RunDdl('CREATE OR REPLACE VIEW FilesHistoryWS' || vN || ' AS SELECT h.DATA, h.KVDATE, h.NAME, '
        || 'h.TYPE, h.SNAPSHOT, h.KVVERSION, h.IONUM, h.KVAUDIT, h.ACTIVITY, h.TIMESTAMP, h.CRID, h.WID, '
        || 'h.WFLAGS FROM FILES_HISTORY h WHERE ' || Visible('FILES_HISTORY', 'h', 'v.NAME = h.NAME')) THEN
      pRetError := -13;
    END IF;
    IF pRetError = 0 THEN
      BEGIN
        -- The library's users read the views; they write the tables.
        IF RunDdl('GRANT SELECT ON EntityWS' || vN || ' TO KVUSER')
           AND RunDdl('GRANT SELECT ON RelationWS' || vN || ' TO KVUSER')
           AND RunDdl('GRANT SELECT ON EntityFlagsWS' || vN || ' TO KVUSER')
           AND RunDdl('GRANT SELECT ON EntityHistoryWS' || vN || ' TO KVUSER')
           AND RunDdl('GRANT SELECT ON FilesWS' || vN || ' TO KVUSER') THEN
          IF RunDdl('GRANT SELECT ON FilesHistoryWS' || vN || ' TO KVUSER') THEN
            NULL;
          END IF;
        END IF;
      EXCEPTION WHEN OTHERS THEN
        pRetError := -15;
      END;
    END IF;
  END IF;
  IF pRetError <> 0 THEN
    ROLLBACK TO WorkspacesCreate;
  END IF;
EXCEPTION WHEN OTHERS THEN
  ROLLBACK TO WorkspacesCreate;
  pRetError := -9;
END;
