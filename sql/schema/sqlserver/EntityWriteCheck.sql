CREATE TRIGGER EntityWriteCheck ON Entity FOR INSERT, UPDATE, DELETE
AS
BEGIN
  -- Present for a write check to hook into; it checks nothing.
  RETURN;
END
