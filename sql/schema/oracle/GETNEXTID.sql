CREATE PROCEDURE GETNEXTID (pGroupId IN INTEGER, pItems IN INTEGER, pNextId OUT INTEGER) AS
  vNext NUMBER;
  vFound BOOLEAN := TRUE;
BEGIN
  pNextId := -1;
  -- Held until the caller's transaction ends, so allocations never overlap.
  LOCK TABLE IDGENERATOR IN EXCLUSIVE MODE;
  BEGIN
    SELECT NVL(NEXTID, 0) INTO vNext FROM IDGENERATOR WHERE GROUPID = pGroupId;
  EXCEPTION WHEN NO_DATA_FOUND THEN
    vFound := FALSE;
  END;
  IF vFound THEN
    IF pItems > 0 THEN
      UPDATE IDGENERATOR SET NEXTID = vNext + pItems WHERE GROUPID = pGroupId;
    END IF;
    pNextId := vNext;
  ELSE
    IF pItems > 0 THEN
      INSERT INTO IDGENERATOR (GROUPID, NEXTID) VALUES (pGroupId, pItems);
    END IF;
    pNextId := 0;
  END IF;
END;
