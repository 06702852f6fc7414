CREATE FUNCTION KVSF_WorkspacesRetrieveTree (@pParentWID int)
RETURNS nvarchar(max)
AS
BEGIN
  RETURN dbo.KVSF_WSRetrieveTreeInner(@pParentWID, N'\');
END
