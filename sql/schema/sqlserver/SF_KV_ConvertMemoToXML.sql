CREATE FUNCTION SF_KV_ConvertMemoToXML (@shortprops nvarchar(max), @longprops nvarchar(max))
RETURNS xml
AS
BEGIN
  DECLARE @Memo nvarchar(max), @Xml nvarchar(max) = N'', @Start int, @NameEnd int, @Next int;
  SET @Memo = CASE WHEN LEN(@shortprops) > 0 THEN @shortprops ELSE @longprops END;
  IF @Memo IS NULL
    RETURN NULL;
  -- Encoded before it is cut, so names and values can stand in attributes as they are.
  SET @Memo = dbo.SF_KV_XML_Encode_nVarChar(dbo.SF_KV_RemoveRdWrtePermissions(@Memo));
  SET @Start = CHARINDEX(N'[[[', @Memo);
  WHILE @Start > 0
  BEGIN
    SET @NameEnd = CHARINDEX(N']]]', @Memo, @Start + 3);
    SET @Next = CHARINDEX(N'[[[', @Memo, @Start + 3);
    -- A marker without its closing brackets ends the conversion.
    IF @NameEnd = 0 OR (@Next > 0 AND @Next < @NameEnd)
      BREAK;
    IF @Next = 0
      SET @Next = LEN(@Memo + N'x');
    SET @Xml = @Xml + N'<P N="' + SUBSTRING(@Memo, @Start + 3, @NameEnd - @Start - 3)
                    + N'" V="' + SUBSTRING(@Memo, @NameEnd + 3, @Next - @NameEnd - 3) + N'"/>';
    SET @Start = CHARINDEX(N'[[[', @Memo, @NameEnd + 3);
  END
  IF @Xml = N''
    RETURN CAST(N'' AS xml);
  RETURN CAST(N'<R>' + @Xml + N'</R>' AS xml);
END
