CREATE PROCEDURE KVSP_RaiseError
  @pErrorNumber int,
  @pErrorSeverity int,
  @pErrorState int,
  @pErrorLine int,
  @pErrorProcedure nvarchar(200),
  @pErrorMessage nvarchar(4000)
AS
BEGIN
  SET NOCOUNT ON;
  IF @pErrorNumber IS NULL
    RETURN;
  DECLARE @Procedure nvarchar(4000), @Message nvarchar(4000), @Text nvarchar(2047), @Severity int;
  SET @Procedure = dbo.SF_KV_XML_Encode_nVarChar(@pErrorProcedure);
  SET @Message = dbo.SF_KV_XML_Encode_nVarChar(@pErrorMessage);
  -- The values go in as arguments of the format, so a "%" in a text stays a "%".
  SET @Text = N'<FormattedErrorMessage>' + NCHAR(10) + NCHAR(9)
            + N'<Error Number="%d" Severity="%d" State="%d" Procedure="%s" Line="%d" Message="%s" />'
            + NCHAR(10) + N'</FormattedErrorMessage>';
  -- Severities above 18 would need sysadmin rights and end the connection.
  SET @Severity = CASE WHEN @pErrorSeverity > 18 THEN 18 WHEN @pErrorSeverity < 11 THEN 11
                       ELSE @pErrorSeverity END;
  RAISERROR (@Text, @Severity, 1, @pErrorNumber, @pErrorSeverity, @pErrorState, @Procedure,
             @pErrorLine, @Message);
END
