CREATE FUNCTION SF_KV_get_TypeName (@Class int, @type int)
RETURNS varchar(150)
AS
BEGIN
  RETURN ISNULL((SELECT TOP (1) CAST(Name AS varchar(150)) FROM MetaData WHERE Class = @Class AND Type = @type), '');
END
