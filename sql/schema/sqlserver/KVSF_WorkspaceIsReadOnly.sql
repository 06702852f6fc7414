CREATE FUNCTION KVSF_WorkspaceIsReadOnly (@pWID int)
RETURNS bit
AS
BEGIN
  -- A workspace with children, or a baseline, is kept as it is.
  IF EXISTS (SELECT 1 FROM Workspaces WHERE ParentID = @pWID)
     OR EXISTS (SELECT 1 FROM Workspaces WHERE ID = @pWID AND Baseline = 1)
    RETURN 1;
  RETURN 0;
END
