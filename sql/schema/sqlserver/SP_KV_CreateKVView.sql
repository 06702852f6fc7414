CREATE PROCEDURE SP_KV_CreateKVView
  @Name nvarchar(max),
  @Diagrams nvarchar(max),
  @Definitions nvarchar(max),
  @Groups nvarchar(max)
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @CrLf nchar(2) = NCHAR(13) + NCHAR(10), @Group nvarchar(max) = N'', @Where nvarchar(max),
          @Body nvarchar(max), @Sql nvarchar(max);
  -- Only the name, as a quoted identifier, and lists of numbers reach the statement.
  IF @Name IS NULL OR LEN(@Name) = 0 OR LEN(@Name) > 128
    THROW 50000, N'SP_KV_CreateKVView: the view name must have 1 to 128 characters.', 1;
  IF ISNULL(@Diagrams, N'') LIKE N'%[^0-9,]%' OR ISNULL(@Definitions, N'') LIKE N'%[^0-9,]%'
     OR @Diagrams LIKE N',%' OR @Diagrams LIKE N'%,' OR @Diagrams LIKE N'%,,%'
     OR @Definitions LIKE N',%' OR @Definitions LIKE N'%,' OR @Definitions LIKE N'%,,%'
    THROW 50000, N'SP_KV_CreateKVView: a type list must be numbers separated by commas.', 1;

  IF LEN(@Groups) > 0
  BEGIN
    SET @Group = CASE WHEN LEFT(@Groups, 2) = @CrLf THEN N'' ELSE @CrLf END + @Groups
               + CASE WHEN RIGHT(@Groups, 2) = @CrLf THEN N'' ELSE @CrLf END;
    SET @Group = N' AND dbo.SF_KV_IsUsrGrpMemberRdOrWrite(N''' + REPLACE(@Group, N'''', N'''''')
               + N''', ID) > 0';
  END
  SET @Where = N'Class = 2';
  IF LEN(@Diagrams) > 0
    SET @Where = N'(Class = 1 AND Type IN (' + @Diagrams + N')' + @Group + N') OR ' + @Where;
  IF LEN(@Definitions) > 0
    SET @Where = @Where + N' OR (Class = 3 AND Type IN (' + @Definitions + N')' + @Group + N')';
  SET @Body = N' AS SELECT * FROM Entity WHERE ' + @Where;

  BEGIN TRY
    SET @Sql = N'CREATE VIEW ' + QUOTENAME(@Name) + @Body;
    EXEC sp_executesql @Sql;
  END TRY
  BEGIN CATCH
    -- The view exists already: it gets the new definition.
    SET @Sql = N'ALTER VIEW ' + QUOTENAME(@Name) + @Body;
    EXEC sp_executesql @Sql;
  END CATCH
END
