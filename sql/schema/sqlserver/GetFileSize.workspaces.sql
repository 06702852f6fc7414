CREATE PROCEDURE GetFileSize
  @FileName nvarchar(255),
  @Wid int,
  @FileSize int OUTPUT,
  @FileDate datetime OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @Sql nvarchar(max);
  SET @FileSize = 0;
  -- The view's name is built from the number alone; the file name travels as a parameter.
  SET @Sql = N'SELECT TOP (1) @Size = ISNULL(DATALENGTH(Data), 0), @Date = Date FROM '
           + QUOTENAME(N'FilesWS' + CAST(@Wid AS nvarchar(11)))
           + N' WHERE UPPER(Name) = UPPER(@Name)';
  EXEC sp_executesql @Sql,
    N'@Name nvarchar(255), @Size int OUTPUT, @Date datetime OUTPUT',
    @Name = @FileName, @Size = @FileSize OUTPUT, @Date = @FileDate OUTPUT;
END
