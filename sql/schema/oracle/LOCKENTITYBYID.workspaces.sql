CREATE PROCEDURE LOCKENTITYBYID (pId IN INTEGER, pWID IN INT, pLock IN INTEGER, pAudit IN NVARCHAR2,
                                 pRt OUT INTEGER) AS
  vToArrow NUMBER;
  vWid NUMBER;
  vFlags NUMBER;
BEGIN
  pRt := 0;
  SAVEPOINT LockEntityById;
  -- Read: in all workspaces the one row, locked; else the visible row in pWID.
  IF pWID = 0 THEN
    BEGIN
      SELECT TOARROW, WID, WFLAGS INTO vToArrow, vWid, vFlags FROM ENTITY WHERE ID = pId FOR UPDATE;
    EXCEPTION WHEN OTHERS THEN
      pRt := 101;
    END;
  ELSE
    BEGIN
      SELECT e.TOARROW, e.WID, e.WFLAGS INTO vToArrow, vWid, vFlags FROM ENTITY e
       WHERE e.ID = pId AND NVL(e.WFLAGS, 0) <> 4
         AND e.WID = (SELECT MAX(v.WID) FROM ENTITY v
                       WHERE v.ID = pId
                         AND v.WID IN (SELECT p.ID FROM TABLE(KVSF_WORKSPACESPATHASTABLE(pWID)) p));
    EXCEPTION WHEN OTHERS THEN
      pRt := 102;
    END;
  END IF;
  IF pRt = 0 AND pLock <> 0 THEN
    IF vToArrow <> 0 THEN
      pRt := 104;
    ELSE
      BEGIN
        IF pWID = 0 THEN
          BEGIN
            UPDATE ENTITY SET TOARROW = 1, KVAUDIT = pAudit, UPDATEDATE = SYSDATE WHERE ID = pId;
          EXCEPTION WHEN OTHERS THEN
            pRt := 105;
          END;
        ELSIF vWid = pWID THEN
          BEGIN
            UPDATE ENTITY SET TOARROW = 1 WHERE ID = pId AND WID = pWID;
          EXCEPTION WHEN OTHERS THEN
            pRt := 106;
          END;
        ELSE
          -- The lock of an ancestor's row lives on a copy in this workspace.
          KVSP_WSINSERTENTITYINTO(pId, pWID);
          UPDATE ENTITY SET TOARROW = 1, WFLAGS = 8 WHERE ID = pId AND WID = pWID;
        END IF;
      EXCEPTION WHEN OTHERS THEN
        pRt := 107;
      END;
    END IF;
  ELSIF pRt = 0 THEN
    IF vToArrow = 0 THEN
      pRt := 200;
    ELSE
      BEGIN
        IF pWID = 0 THEN
          BEGIN
            UPDATE ENTITY SET TOARROW = 0, KVAUDIT = pAudit, UPDATEDATE = SYSDATE WHERE ID = pId;
          EXCEPTION WHEN OTHERS THEN
            pRt := 201;
          END;
        ELSIF vWid = pWID AND vFlags = 8 THEN
          BEGIN
            DELETE FROM ENTITY WHERE ID = pId AND WID = pWID;
          EXCEPTION WHEN OTHERS THEN
            pRt := 202;
          END;
        ELSE
          BEGIN
            UPDATE ENTITY SET TOARROW = 0, KVAUDIT = pAudit, UPDATEDATE = SYSDATE
             WHERE ID = pId AND WID = pWID;
          EXCEPTION WHEN OTHERS THEN
            pRt := 203;
          END;
        END IF;
      EXCEPTION WHEN OTHERS THEN
        pRt := 204;
      END;
    END IF;
  END IF;
  -- A refusal undoes this routine's own work only; the caller's stays.
  IF pRt <> 0 THEN
    ROLLBACK TO LockEntityById;
  END IF;
EXCEPTION WHEN OTHERS THEN
  ROLLBACK TO LockEntityById;
  pRt := 300;
END;
