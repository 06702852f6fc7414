CREATE PROCEDURE KVSP_WORKSPACESDELETE (pWid IN NUMBER, pRt OUT NUMBER) AS
  vParent NUMBER;
  -- Dropping a view commits; on its own transaction it leaves the caller's open.
  FUNCTION DropViews (pId IN NUMBER) RETURN BOOLEAN IS
    PRAGMA AUTONOMOUS_TRANSACTION;
  BEGIN
    FOR v IN (SELECT VIEW_NAME FROM USER_VIEWS WHERE VIEW_NAME LIKE '%WS' || TO_CHAR(TRUNC(pId))) LOOP
      EXECUTE IMMEDIATE 'DROP VIEW ' || DBMS_ASSERT.ENQUOTE_NAME(v.VIEW_NAME, FALSE);
    END LOOP;
    RETURN TRUE;
  EXCEPTION WHEN OTHERS THEN
    RETURN FALSE;
  END;
BEGIN
  pRt := 0;
  SAVEPOINT WorkspacesDelete;
  BEGIN
    SELECT PARENTID INTO vParent FROM WORKSPACES WHERE ID = pWid;
  EXCEPTION WHEN NO_DATA_FOUND THEN
    pRt := -1;
    RETURN;
  END;
  IF vParent = 0 THEN
    pRt := -2;
    RETURN;
  END IF;
  -- The deepest workspaces first, the workspace itself last.
  FOR w IN (SELECT ID FROM WORKSPACES START WITH ID = pWid CONNECT BY PRIOR ID = PARENTID
             ORDER BY LEVEL DESC) LOOP
    IF NOT DropViews(w.ID) THEN
      pRt := -8;
    END IF;
    IF pRt = 0 THEN
      pRt := -4;
      DELETE FROM WORKSPACES WHERE ID = w.ID;
      pRt := -5;
      DELETE FROM ENTITY WHERE WID = w.ID;
      pRt := -6;
      DELETE FROM ENTITY_FLAGS WHERE WID = w.ID;
      pRt := -7;
      DELETE FROM RELATIONSHIP WHERE WID = w.ID;
      pRt := -9;
      DELETE FROM FILES WHERE WID = w.ID;
      pRt := -10;
      DELETE FROM ENTITY_HISTORY WHERE WID = w.ID;
      pRt := -11;
      DELETE FROM FILES_HISTORY WHERE WID = w.ID;
      pRt := 0;
    END IF;
    EXIT WHEN pRt <> 0;
  END LOOP;
  IF pRt <> 0 THEN
    ROLLBACK TO WorkspacesDelete;
  END IF;
EXCEPTION WHEN OTHERS THEN
  -- pRt names the step that failed.
  ROLLBACK TO WorkspacesDelete;
END;
