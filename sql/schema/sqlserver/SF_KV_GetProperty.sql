CREATE FUNCTION SF_KV_GetProperty (@prop nvarchar(81), @shortprops nvarchar(max), @properties ntext)
RETURNS nvarchar(max)
AS
BEGIN
  DECLARE @Memo nvarchar(max), @Marker nvarchar(90), @Start int, @Next int, @Value nvarchar(max);
  SET @Memo = CASE WHEN LEN(@shortprops) > 0 THEN @shortprops ELSE CAST(@properties AS nvarchar(max)) END;
  SET @Marker = N'[[[' + @prop + N']]]';
  SET @Start = CHARINDEX(@Marker, @Memo);
  IF @Start IS NULL OR @Start = 0
    RETURN N'';
  SET @Start = @Start + LEN(@Marker + N'x') - 1;
  SET @Next = CHARINDEX(N'[[[', @Memo, @Start);
  SET @Value = CASE WHEN @Next = 0 THEN SUBSTRING(@Memo, @Start, LEN(@Memo + N'x'))
                    ELSE SUBSTRING(@Memo, @Start, @Next - @Start) END;
  -- A value of line ends alone is no value.
  IF DATALENGTH(REPLACE(REPLACE(@Value, NCHAR(13), N''), NCHAR(10), N'')) = 0
    RETURN N'';
  RETURN @Value;
END
