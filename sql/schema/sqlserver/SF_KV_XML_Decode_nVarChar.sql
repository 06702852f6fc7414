CREATE FUNCTION SF_KV_XML_Decode_nVarChar (@textin nvarchar(max))
RETURNS nvarchar(max)
AS
BEGIN
  -- The encoder's inverse: "&amp;" last, so an encoded "&" never starts a second entity;
  -- the line ends in the encoder's spelling too, for a database that compares case.
  RETURN REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(
           REPLACE(REPLACE(REPLACE(
           @textin,
           N'&quot;', N'"'),
           N'&apos;', N''''),
           N'&lt;', N'<'),
           N'&gt;', N'>'),
           N'&#35;', N'#'),
           N'&#47;', N'/'),
           N'[06]', NCHAR(6)),
           N'[05]', NCHAR(5)),
           N'&#x0d;', NCHAR(13)),
           N'&#x0D;', NCHAR(13)),
           N'&#xD;', NCHAR(13)),
           N'&#x0a;', NCHAR(10)),
           N'&#x0A;', NCHAR(10)),
           N'&#xA;', NCHAR(10)),
           N'&amp;', N'&');
END
