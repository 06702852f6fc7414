CREATE PROCEDURE KVSP_WORKSPACESUNLOCKALL (pWID IN NUMBER, pAudit IN NVARCHAR2, pRt OUT NUMBER) AS
BEGIN
  pRt := 0;
  SAVEPOINT WorkspacesUnlockAll;
  IF pWID = 0 THEN
    BEGIN
      UPDATE ENTITY SET TOARROW = 0, KVAUDIT = pAudit, UPDATEDATE = SYSDATE WHERE CLASS <> 2;
    EXCEPTION WHEN OTHERS THEN
      pRt := -1;
    END;
  ELSE
    BEGIN
      -- Copies made only to hold a lock go; the workspace's own rows are unlocked.
      DELETE FROM ENTITY WHERE WID = pWID AND WFLAGS = 8 AND CLASS <> 2;
    EXCEPTION WHEN OTHERS THEN
      pRt := -2;
    END;
    IF pRt = 0 THEN
      BEGIN
        UPDATE ENTITY SET TOARROW = 0, KVAUDIT = pAudit, UPDATEDATE = SYSDATE WHERE WID = pWID AND CLASS <> 2;
      EXCEPTION WHEN OTHERS THEN
        pRt := -3;
      END;
    END IF;
  END IF;
  IF pRt <> 0 THEN
    ROLLBACK TO WorkspacesUnlockAll;
  END IF;
EXCEPTION WHEN OTHERS THEN
  ROLLBACK TO WorkspacesUnlockAll;
  pRt := -4;
END;
