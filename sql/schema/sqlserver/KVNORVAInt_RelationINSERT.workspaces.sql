CREATE TRIGGER KVNORVAInt_RelationINSERT ON Relationship FOR INSERT
AS
BEGIN
  -- Workspaces keep no link counters.
  RETURN;
END
