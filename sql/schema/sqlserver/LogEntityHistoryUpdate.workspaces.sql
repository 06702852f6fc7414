CREATE PROCEDURE LogEntityHistoryUpdate
  @EID int = NULL,
  @KVVersion nvarchar(15) = NULL,
  @IONum int = NULL,
  @Activity nchar(2) = NULL,
  @HistoryOn bit,
  @inCRID nvarchar(40),
  @inChangeAudit nvarchar(7) = NULL,
  @inWID int
AS
BEGIN
  SET NOCOUNT ON;
  IF ISNULL(@HistoryOn, 0) <> 1
    RETURN;
  DECLARE @WID int;
  -- The entity's visible row in the workspace, one kept only for another workspace left out.
  SELECT TOP (1) @WID = e.WID
    FROM Entity e
    JOIN dbo.KVSF_WorkspacesPathAsTable(@inWID) p ON p.ID = e.WID
    WHERE e.ID = @EID AND (e.WFlags <> 16 OR e.WID = @inWID)
    ORDER BY e.WID DESC;
  IF @WID IS NULL
    RETURN;
  IF EXISTS (SELECT 1 FROM KVProperties WHERE Name = N'LogHistoryEntity' AND Value LIKE N'HISTORY_ENTITY_ALL')
    INSERT INTO Entity_History (Audit, Class, FromArrow, FromAssc, ID, Name, SeqNum, Properties, ToArrow, ToAssc,
                                Type, UpdateDate, KVGuid, PropType, ShortProps,
                                KVVersion, IONum, Activity, CRID, ChangeAudit, WID, WFlags)
      SELECT Audit, Class, FromArrow, FromAssc, ID, Name, SeqNum, Properties, ToArrow, ToAssc,
             Type, UpdateDate, KVGuid, PropType, ShortProps,
             @KVVersion, @IONum, @Activity, @inCRID, @inChangeAudit, WID, WFlags
        FROM Entity WHERE ID = @EID AND WID = @WID;
  ELSE
    INSERT INTO Entity_History (Audit, Class, FromArrow, FromAssc, ID, Name, SeqNum, ToArrow, ToAssc,
                                Type, UpdateDate, KVGuid, PropType,
                                KVVersion, IONum, Activity, CRID, ChangeAudit, WID, WFlags)
      SELECT Audit, Class, FromArrow, FromAssc, ID, Name, SeqNum, ToArrow, ToAssc,
             Type, UpdateDate, KVGuid, PropType,
             @KVVersion, @IONum, @Activity, @inCRID, @inChangeAudit, WID, WFlags
        FROM Entity WHERE ID = @EID AND WID = @WID;
END
