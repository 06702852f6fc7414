CREATE FUNCTION KVSF_WSRetrieveTreeInner (@pParentWID int, @pPath nvarchar(max))
RETURNS nvarchar(max)
AS
BEGIN
  DECLARE @Tree nvarchar(max) = N'', @Sub nvarchar(max), @ChildPath nvarchar(max);
  DECLARE @ID int, @Name nvarchar(80), @Baseline bit, @CreatedBy nvarchar(80), @CreatedOn datetime,
          @ModifiedBy nvarchar(80), @ModifiedOn datetime, @Description nvarchar(2000);
  DECLARE Children CURSOR LOCAL FAST_FORWARD FOR
    SELECT ID, Name, Baseline, CreatedBy, CreatedOn, ModifiedBy, ModifiedOn, Description
      FROM Workspaces WHERE ParentID = @pParentWID AND ID > @pParentWID;
  OPEN Children;
  FETCH NEXT FROM Children INTO @ID, @Name, @Baseline, @CreatedBy, @CreatedOn, @ModifiedBy, @ModifiedOn,
                                @Description;
  WHILE @@FETCH_STATUS = 0
  BEGIN
    SET @ChildPath = @pPath + N'\' + @Name;
    SET @Sub = dbo.KVSF_WSRetrieveTreeInner(@ID, @ChildPath);
    SET @Tree = @Tree
      + N'<Workspace ID=''' + CAST(@ID AS nvarchar(11))
      + N''' Name=''' + dbo.SF_KV_XML_Encode_nVarChar(@Name)
      + N''' Baseline=''' + CASE WHEN @Baseline = 1 THEN N'1' ELSE N'0' END
      + N''' CreatedBy=''' + dbo.SF_KV_XML_Encode_nVarChar(@CreatedBy)
      + N''' CreatedOn=''' + ISNULL(CAST(@CreatedOn AS nvarchar(40)), N'')
      + N''' ModifiedBy=''' + dbo.SF_KV_XML_Encode_nVarChar(@ModifiedBy)
      + N''' ModifiedOn=''' + ISNULL(CAST(@ModifiedOn AS nvarchar(40)), N'')
      + N''' Description=''' + dbo.SF_KV_XML_Encode_nVarChar(@Description)
      + N''' Path=''' + dbo.SF_KV_XML_Encode_nVarChar(@ChildPath) + N''''
      + CASE WHEN @Sub <> N'' THEN N'>' + @Sub + N'</Workspace>' ELSE N' />' END;
    FETCH NEXT FROM Children INTO @ID, @Name, @Baseline, @CreatedBy, @CreatedOn, @ModifiedBy, @ModifiedOn,
                                  @Description;
  END
  CLOSE Children;
  DEALLOCATE Children;
  RETURN @Tree;
END
