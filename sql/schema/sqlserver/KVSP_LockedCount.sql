CREATE PROCEDURE KVSP_LockedCount
  @pWID int,
  @pRetCount int OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @View nvarchar(80), @Sql nvarchar(max);
  SET @pRetCount = 0;
  BEGIN TRY
    SELECT @View = ViewName FROM dbo.KVSF_WorkspacesRetrieveViewNames(@pWID) WHERE TableName = N'Entity';
    SET @Sql = N'SELECT @Count = COUNT(*) FROM ' + QUOTENAME(@View)
             + N' WHERE Class <> 2 AND ToArrow = 1';
    EXEC sp_executesql @Sql, N'@Count int OUTPUT', @Count = @pRetCount OUTPUT;
  END TRY
  BEGIN CATCH
    SET @pRetCount = -2;
  END CATCH
END
