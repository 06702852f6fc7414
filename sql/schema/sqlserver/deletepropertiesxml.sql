create TRIGGER deletepropertiesxml ON Entity AFTER DELETE
AS
BEGIN
  SET NOCOUNT ON;
  DELETE x FROM Entityxml x WHERE x.ID IN (SELECT ID FROM deleted)
    AND NOT EXISTS (SELECT 1 FROM Entity e WHERE e.ID = x.ID);
END
