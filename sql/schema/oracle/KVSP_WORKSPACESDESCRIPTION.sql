CREATE PROCEDURE KVSP_WORKSPACESDESCRIPTION (pWID IN NUMBER, pDescription IN NVARCHAR2,
                                             pModifiedBy IN NVARCHAR2, pRt OUT NUMBER) AS
  vCount NUMBER;
BEGIN
  pRt := 0;
  SAVEPOINT WorkspacesDescription;
  SELECT COUNT(*) INTO vCount FROM WORKSPACES WHERE ID = pWID;
  IF vCount = 0 THEN
    pRt := -1;
    RETURN;
  END IF;
  BEGIN
    UPDATE WORKSPACES SET DESCRIPTION = pDescription, MODIFIEDBY = pModifiedBy, MODIFIEDON = SYSDATE
     WHERE ID = pWID;
  EXCEPTION WHEN OTHERS THEN
    ROLLBACK TO WorkspacesDescription;
    pRt := -2;
  END;
EXCEPTION WHEN OTHERS THEN
  ROLLBACK TO WorkspacesDescription;
  pRt := -3;
END;
