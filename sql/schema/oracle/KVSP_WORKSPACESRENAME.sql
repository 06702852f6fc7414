CREATE PROCEDURE KVSP_WORKSPACESRENAME (pWID IN NUMBER, pNewName IN NVARCHAR2, pModifiedBy IN NVARCHAR2,
                                        pRt OUT NUMBER) AS
  vParent NUMBER;
  vCount NUMBER;
BEGIN
  pRt := 0;
  IF TRIM(pNewName) IS NULL THEN
    pRt := -2;
    RETURN;
  END IF;
  SAVEPOINT WorkspacesRename;
  BEGIN
    SELECT PARENTID INTO vParent FROM WORKSPACES WHERE ID = pWID FOR UPDATE;
  EXCEPTION WHEN NO_DATA_FOUND THEN
    pRt := -1;
    RETURN;
  END;
  -- The workspace itself counts: renaming to its own name is refused too.
  SELECT COUNT(*) INTO vCount FROM WORKSPACES WHERE PARENTID = vParent AND NAME = pNewName;
  IF vCount > 0 THEN
    pRt := -3;
    RETURN;
  END IF;
  BEGIN
    UPDATE WORKSPACES SET NAME = pNewName, MODIFIEDBY = pModifiedBy, MODIFIEDON = SYSDATE WHERE ID = pWID;
  EXCEPTION WHEN OTHERS THEN
    ROLLBACK TO WorkspacesRename;
    pRt := -5;
  END;
END;
