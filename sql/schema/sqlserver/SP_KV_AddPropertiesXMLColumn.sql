CREATE PROCEDURE SP_KV_AddPropertiesXMLColumn
AS
BEGIN
  SET NOCOUNT ON;
  INSERT INTO Entityxml (ID, PropertiesXML, PermittedToRead, PermittedToWrite, RelatedItemXML)
    SELECT ID,
           dbo.SF_KV_ConvertMemoToXML(ShortProps, CAST(Properties AS nvarchar(max))),
           dbo.SF_KV_GetProperty(N'Permitted to Read', ShortProps, Properties),
           dbo.SF_KV_GetProperty(N'Permitted to Write', ShortProps, Properties),
           N''
      FROM Entity;
END
