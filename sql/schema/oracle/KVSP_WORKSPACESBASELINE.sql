CREATE PROCEDURE KVSP_WORKSPACESBASELINE (pWid IN NUMBER, pBaseline IN NUMBER, pModifiedBy IN NVARCHAR2,
                                          pRt OUT NUMBER) AS
  vBaseline NUMBER;
  vCount NUMBER;
BEGIN
  pRt := 0;
  SAVEPOINT WorkspacesBaseline;
  BEGIN
    SELECT BASELINE INTO vBaseline FROM WORKSPACES WHERE ID = pWid FOR UPDATE;
  EXCEPTION WHEN NO_DATA_FOUND THEN
    pRt := -1;
    RETURN;
  END;
  IF NVL(vBaseline, 0) = NVL(pBaseline, 0) THEN
    RETURN;
  END IF;
  IF pBaseline = 0 THEN
    SELECT COUNT(*) INTO vCount FROM WORKSPACES WHERE PARENTID = pWid;
    IF vCount > 0 THEN
      pRt := -2;
      RETURN;
    END IF;
  END IF;
  KVSP_CHECKEDOUTCOUNT(pWid, vCount);
  IF vCount < 0 THEN
    pRt := -7;
    RETURN;
  ELSIF vCount > 0 THEN
    pRt := -5;
    RETURN;
  END IF;
  BEGIN
    UPDATE WORKSPACES SET BASELINE = pBaseline, MODIFIEDBY = pModifiedBy, MODIFIEDON = SYSDATE WHERE ID = pWid;
  EXCEPTION WHEN OTHERS THEN
    ROLLBACK TO WorkspacesBaseline;
    pRt := -4;
  END;
END;
