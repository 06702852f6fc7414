CREATE TRIGGER KVNORVAInt_RelationDELETE ON Relationship FOR DELETE
AS
BEGIN
  -- Workspaces keep no link counters.
  RETURN;
END
