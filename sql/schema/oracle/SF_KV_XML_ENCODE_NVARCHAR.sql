CREATE FUNCTION SF_KV_XML_ENCODE_NVARCHAR (textin IN NVARCHAR2) RETURN NVARCHAR2 AS
  vText NVARCHAR2(4000);
BEGIN
  -- "&" first, so the entities written after it stay as they are.
  vText := REPLACE(textin, '&', '&amp;');
  vText := REPLACE(vText, '"', '&quot;');
  vText := REPLACE(vText, '''', '&apos;');
  vText := REPLACE(vText, '<', '&lt;');
  vText := REPLACE(vText, '>', '&gt;');
  vText := REPLACE(vText, '#', '&#35;');
  vText := REPLACE(vText, '/', '&#47;');
  vText := REPLACE(vText, CHR(6), '[06]');
  vText := REPLACE(vText, CHR(5), '[05]');
  vText := REPLACE(vText, CHR(13), '&#xd;');
  vText := REPLACE(vText, CHR(10), '&#xa;');
  RETURN vText;
END;
