CREATE PROCEDURE KVSP_RAISEERROR (pErrorNumber IN NUMBER, pErrorSeverity IN NUMBER, pErrorState IN NUMBER,
                                  pErrorLine IN NUMBER, pErrorProcedure IN NVARCHAR2,
                                  pErrorMessage IN NVARCHAR2) AS
BEGIN
  RAISE_APPLICATION_ERROR(-20001,
    CHR(10) || '  <FormattedErrorMessage>' || CHR(10)
    || '    <Error Number=' || pErrorNumber || ' Severity=' || pErrorSeverity || ' State=' || pErrorState
    || ' Procedure=' || SF_KV_XML_ENCODE_NVARCHAR(pErrorProcedure) || ' Line=' || pErrorLine
    || ' Message=' || SF_KV_XML_ENCODE_NVARCHAR(pErrorMessage) || ' />' || CHR(10)
    || '  </FormattedErrorMessage>' || CHR(10));
END;
