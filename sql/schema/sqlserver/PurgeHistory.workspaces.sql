CREATE PROCEDURE PurgeHistory
  @in_FromDate datetime = NULL,
  @in_ToDate datetime
AS
BEGIN
  SET NOCOUNT ON;
  -- Workspaces keep their whole history; the count says how much there is.
  SELECT COUNT(*) AS EntityHistoryRows FROM Entity_History;
END
