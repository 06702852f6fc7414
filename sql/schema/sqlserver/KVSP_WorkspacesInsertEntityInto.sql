CREATE PROCEDURE KVSP_WorkspacesInsertEntityInto
  @pID int,
  @pWID int
AS
BEGIN
  SET NOCOUNT ON;
  INSERT INTO Entity (Audit, Class, FromArrow, FromAssc, ID, Name, SeqNum, Properties, ToArrow, ToAssc,
                      Type, UpdateDate, KVGuid, PropType, ShortProps, WID, WFlags)
    SELECT TOP (1) e.Audit, e.Class, e.FromArrow, e.FromAssc, e.ID, e.Name, e.SeqNum, e.Properties,
           e.ToArrow, e.ToAssc, e.Type, e.UpdateDate, e.KVGuid, e.PropType, e.ShortProps, @pWID, e.WFlags
      FROM Entity e
      JOIN dbo.KVSF_WorkspacesPathAsTable(@pWID) p ON p.ID = e.WID
      WHERE e.ID = @pID
      ORDER BY e.WID DESC;
END
