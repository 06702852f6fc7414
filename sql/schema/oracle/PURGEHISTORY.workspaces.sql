CREATE PROCEDURE PURGEHISTORY (in_FromDate IN DATE := NULL, in_ToDate IN DATE) AS
  vRows NUMBER;
BEGIN
  -- History is not purged in a workspaces encyclopedia.
  SELECT COUNT(*) INTO vRows FROM ENTITY_HISTORY;
END;
