CREATE FUNCTION SF_KV_XML_Encode_nVarChar (@textin nvarchar(max))
RETURNS nvarchar(max)
AS
BEGIN
  IF @textin IS NULL OR @textin = N''
    RETURN N'';
  -- "&" first, so the entities written afterwards stay as they are.
  RETURN REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(
           @textin,
           N'&', N'&amp;'),
           N'"', N'&quot;'),
           N'''', N'&apos;'),
           N'<', N'&lt;'),
           N'>', N'&gt;'),
           N'#', N'&#35;'),
           N'/', N'&#47;'),
           NCHAR(6), N'[06]'),
           NCHAR(5), N'[05]'),
           NCHAR(13), N'&#x0d;'),
           NCHAR(10), N'&#x0a;');
END
