CREATE FUNCTION SF_KV_get_RelationName (@relation int)
RETURNS varchar(255)
AS
BEGIN
  RETURN ISNULL((SELECT TOP (1) CAST(Name AS varchar(255)) FROM MetaData WHERE Class = 4 AND Type = @relation), '');
END
