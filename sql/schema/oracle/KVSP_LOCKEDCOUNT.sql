CREATE PROCEDURE KVSP_LOCKEDCOUNT (pWID IN INT, pRetCount OUT NUMBER) AS
  vSource VARCHAR2(40) := 'ENTITY';
  vCount NUMBER;
BEGIN
  pRetCount := 0;
  IF pWID <> 0 THEN
    SELECT COUNT(*) INTO vCount FROM WORKSPACES WHERE ID = pWID;
    IF vCount = 0 THEN
      pRetCount := -1;
      RETURN;
    END IF;
    -- The view's number is the workspace id read above.
    vSource := 'ENTITYWS' || TO_CHAR(TRUNC(pWID));
  END IF;
  BEGIN
    EXECUTE IMMEDIATE 'SELECT COUNT(*) FROM ' || vSource
      || ' WHERE CLASS <> 2 AND TOARROW = 1' INTO vCount;
    pRetCount := vCount;
  EXCEPTION WHEN OTHERS THEN
    pRetCount := -2;
  END;
END;
