CREATE PROCEDURE CREATESNAPSHOT (in_Date IN DATE, o_RowCount OUT INT) AS
  vLimit DATE := in_Date + 86399 / 86400;
  vFiles INT;
BEGIN
  SAVEPOINT CreateSnapshot;
  -- The latest history row of each item up to the end of that day is kept
  -- as its snapshot; the other rows of that time are removed.
  UPDATE ENTITY_HISTORY h SET h.SNAPSHOT = '1'
   WHERE h.SNAPSHOT = '0' AND h.TIMESTAMP <= vLimit
     AND h.TIMESTAMP = (SELECT MAX(x.TIMESTAMP) FROM ENTITY_HISTORY x
                         WHERE (x.KVGUID = h.KVGUID OR (x.KVGUID IS NULL AND h.KVGUID IS NULL))
                           AND x.SNAPSHOT = '0' AND x.TIMESTAMP <= vLimit);
  o_RowCount := SQL%ROWCOUNT;
  DELETE FROM ENTITY_HISTORY WHERE SNAPSHOT = '0' AND TIMESTAMP <= vLimit;
  UPDATE FILES_HISTORY h SET h.SNAPSHOT = '1'
   WHERE h.SNAPSHOT = '0' AND h.TIMESTAMP <= vLimit
     AND h.TIMESTAMP = (SELECT MAX(x.TIMESTAMP) FROM FILES_HISTORY x
                         WHERE (x.NAME = h.NAME OR (x.NAME IS NULL AND h.NAME IS NULL))
                           AND x.SNAPSHOT = '0' AND x.TIMESTAMP <= vLimit);
  vFiles := SQL%ROWCOUNT;
  DELETE FROM FILES_HISTORY WHERE SNAPSHOT = '0' AND TIMESTAMP <= vLimit;
  IF o_RowCount = 0 THEN
    o_RowCount := vFiles;
  END IF;
EXCEPTION WHEN OTHERS THEN
  ROLLBACK TO CreateSnapshot;
  RAISE;
END;
