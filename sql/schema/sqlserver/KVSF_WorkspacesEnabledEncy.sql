CREATE FUNCTION KVSF_WorkspacesEnabledEncy ()
RETURNS int
AS
BEGIN
  IF EXISTS (SELECT 1 FROM KVProperties WHERE Name = N'WorkspacesSchema' AND Value LIKE N'2')
    RETURN 1;
  RETURN 0;
END
