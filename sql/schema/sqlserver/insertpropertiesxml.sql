create TRIGGER insertpropertiesxml ON Entity AFTER INSERT
AS
BEGIN
  SET NOCOUNT ON;
  -- The long memo is not in "inserted"; each entity's own comes from its row in Entity.
  INSERT INTO Entityxml (ID, PropertiesXML, PermittedToRead, PermittedToWrite)
    SELECT i.ID,
           dbo.SF_KV_ConvertMemoToXML(i.ShortProps, CAST(e.Properties AS nvarchar(max))),
           dbo.SF_KV_GetProperty(N'Permitted to Read', i.ShortProps, e.Properties),
           dbo.SF_KV_GetProperty(N'Permitted to Write', i.ShortProps, e.Properties)
      FROM inserted i
      CROSS APPLY (SELECT TOP (1) Properties FROM Entity WHERE Entity.ID = i.ID) AS e
      WHERE NOT EXISTS (SELECT 1 FROM Entityxml x WHERE x.ID = i.ID);
END
