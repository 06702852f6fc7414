create TRIGGER updatepropertiesxml ON Entity AFTER UPDATE
AS
BEGIN
  SET NOCOUNT ON;
  IF NOT (UPDATE(ShortProps) OR UPDATE(Properties))
    RETURN;
  -- The long memo is not in "inserted"; each entity's own comes from its row in Entity.
  UPDATE x SET
      PropertiesXML = dbo.SF_KV_ConvertMemoToXML(i.ShortProps, CAST(e.Properties AS nvarchar(max))),
      PermittedToRead = dbo.SF_KV_GetProperty(N'Permitted to Read', i.ShortProps, e.Properties),
      PermittedToWrite = dbo.SF_KV_GetProperty(N'Permitted to Write', i.ShortProps, e.Properties)
    FROM Entityxml x
    JOIN inserted i ON i.ID = x.ID
    CROSS APPLY (SELECT TOP (1) Properties FROM Entity WHERE Entity.ID = i.ID) AS e;
END
