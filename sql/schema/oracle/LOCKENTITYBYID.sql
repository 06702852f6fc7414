CREATE PROCEDURE LOCKENTITYBYID (pId IN INTEGER, pLock IN INTEGER, pAudit IN NVARCHAR2, pRt OUT INTEGER) AS
  CURSOR cEntity IS SELECT NAME, TOARROW, KVAUDIT, UPDATEDATE FROM ENTITY WHERE ID = pId FOR UPDATE;
  vRow cEntity%ROWTYPE;
BEGIN
  pRt := -1;
  OPEN cEntity;
  FETCH cEntity INTO vRow;
  IF cEntity%FOUND THEN
    IF pLock <> 0 THEN
      IF vRow.TOARROW <> 0 THEN
        pRt := 100;
      ELSE
        BEGIN
          UPDATE ENTITY SET TOARROW = 1, KVAUDIT = pAudit, UPDATEDATE = SYSDATE WHERE CURRENT OF cEntity;
          pRt := 0;
        EXCEPTION WHEN OTHERS THEN
          pRt := 101;
        END;
      END IF;
    ELSE
      IF vRow.TOARROW = 0 THEN
        pRt := 200;
      ELSE
        BEGIN
          UPDATE ENTITY SET TOARROW = 0, KVAUDIT = pAudit, UPDATEDATE = SYSDATE WHERE CURRENT OF cEntity;
          pRt := 0;
        EXCEPTION WHEN OTHERS THEN
          pRt := 201;
        END;
      END IF;
    END IF;
  END IF;
  CLOSE cEntity;
EXCEPTION WHEN OTHERS THEN
  IF cEntity%ISOPEN THEN
    CLOSE cEntity;
  END IF;
  RAISE;
END;
