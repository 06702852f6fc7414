CREATE PROCEDURE LogEntityHistoryUpdate
  @EID int = NULL,
  @KVVersion nvarchar(15) = NULL,
  @IONum int = NULL,
  @Activity nchar(2) = NULL,
  @HistoryOn bit,
  @inCRID nvarchar(40),
  @inChangeAudit nvarchar(7) = NULL,
  @inWID int = 0
AS
BEGIN
  SET NOCOUNT ON;
  -- @inWID is accepted so that one call serves both schemas; it is 0 here.
  IF ISNULL(@HistoryOn, 0) <> 1
    RETURN;
  IF EXISTS (SELECT 1 FROM KVProperties WHERE Name = N'LogHistoryEntity' AND Value LIKE N'HISTORY_ENTITY_ALL')
    INSERT INTO Entity_History (Audit, Class, FromArrow, FromAssc, ID, Name, SeqNum, Properties, ToArrow, ToAssc,
                                Type, UpdateDate, KVGuid, PropType, ShortProps,
                                KVVersion, IONum, Activity, CRID, ChangeAudit)
      SELECT Audit, Class, FromArrow, FromAssc, ID, Name, SeqNum, Properties, ToArrow, ToAssc,
             Type, UpdateDate, KVGuid, PropType, ShortProps,
             @KVVersion, @IONum, @Activity, @inCRID, @inChangeAudit
        FROM Entity WHERE ID = @EID;
  ELSE
    INSERT INTO Entity_History (Audit, Class, FromArrow, FromAssc, ID, Name, SeqNum, ToArrow, ToAssc,
                                Type, UpdateDate, KVGuid, PropType,
                                KVVersion, IONum, Activity, CRID, ChangeAudit)
      SELECT Audit, Class, FromArrow, FromAssc, ID, Name, SeqNum, ToArrow, ToAssc,
             Type, UpdateDate, KVGuid, PropType,
             @KVVersion, @IONum, @Activity, @inCRID, @inChangeAudit
        FROM Entity WHERE ID = @EID;
END
