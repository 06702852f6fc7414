CREATE PROCEDURE SP_KV_ConvPropsXMLToNonXML
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @TranCount int = @@TRANCOUNT;
  BEGIN TRANSACTION;
  SAVE TRANSACTION ConvPropsXMLToNonXML;
  BEGIN TRY
    IF OBJECT_ID(N'deletepropertiesxml', 'TR') IS NOT NULL
      DROP TRIGGER deletepropertiesxml;
    IF OBJECT_ID(N'insertpropertiesxml', 'TR') IS NOT NULL
      DROP TRIGGER insertpropertiesxml;
    IF OBJECT_ID(N'updatepropertiesxml', 'TR') IS NOT NULL
      DROP TRIGGER updatepropertiesxml;
    DELETE FROM Entityxml;
    DELETE FROM KVProperties WHERE Name IN (N'OptimizedZRReaderEnabled', N'UpgradeState', N'UpgradeText');
    COMMIT TRANSACTION;
  END TRY
  BEGIN CATCH
    IF XACT_STATE() = 1
    BEGIN
      ROLLBACK TRANSACTION ConvPropsXMLToNonXML;
      COMMIT TRANSACTION;
    END
    ELSE IF XACT_STATE() = -1 AND @TranCount = 0
      ROLLBACK TRANSACTION;
    THROW;
  END CATCH
END
