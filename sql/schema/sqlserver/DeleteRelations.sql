CREATE PROCEDURE DeleteRelations
  @pRels varchar(max),
  @pWID int
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @TranCount int = @@TRANCOUNT;
  DECLARE @State int, @StepMessage nvarchar(4000);
  DECLARE @ErrNumber int, @ErrSeverity int, @ErrState int, @ErrLine int,
          @ErrProcedure nvarchar(200), @ErrMessage nvarchar(4000);
  DECLARE @Xml xml;
  -- Each pair in both directions: an even relation's inverse is the next number, an odd one's the one before.
  DECLARE @Pairs TABLE (ID1 int, ID2 int, Rel int, Inverse int);
  DECLARE @Path TABLE (ID int PRIMARY KEY);
  DECLARE @Matching TABLE (ID1 int, ID2 int, Relation smallint, WID int, PRIMARY KEY (ID1, ID2, Relation));

  BEGIN TRANSACTION DelRels;
  SAVE TRANSACTION DelRelsSavePoint;
  BEGIN TRY
    SET ARITHABORT ON;
    SET @Xml = CAST(@pRels AS xml);
    INSERT INTO @Pairs (ID1, ID2, Rel, Inverse)
      SELECT x.ID1, x.ID2, x.Rel,
             CASE WHEN x.Rel = 0 THEN 0 WHEN x.Rel < 0 THEN NULL WHEN x.Rel % 2 = 0 THEN x.Rel + 1 ELSE x.Rel - 1 END
        FROM (SELECT n.value('@id1', 'int') AS ID1, n.value('@id2', 'int') AS ID2,
                     ISNULL(n.value('@Rel', 'int'), 0) AS Rel
                FROM @Xml.nodes('/root/Rel') AS t(n)) AS x;
    SET ARITHABORT OFF;
    IF @pWID = 0
    BEGIN
      SELECT @State = 211, @StepMessage = N'Failed to delete rationships in workspace.';
      DELETE r FROM Relationship r
        WHERE EXISTS (SELECT 1 FROM @Pairs p
                        WHERE (r.ID1 = p.ID1 AND r.ID2 = p.ID2 AND (p.Rel = 0 OR r.Relation = p.Rel))
                           OR (r.ID1 = p.ID2 AND r.ID2 = p.ID1 AND (p.Rel = 0 OR r.Relation = p.Inverse)));
    END
    ELSE
    BEGIN
      INSERT INTO @Path (ID) SELECT ID FROM dbo.KVSF_WorkspacesPathAsTable(@pWID);

      -- The matching visible, not deleted rows, locked until the caller's transaction ends.
      SELECT @State = 213, @StepMessage = N'Failed inserting relationships marked as deleted into workspace.';
      INSERT INTO @Matching (ID1, ID2, Relation, WID)
        SELECT r.ID1, r.ID2, r.Relation, r.WID
          FROM Relationship r WITH (ROWLOCK, HOLDLOCK, XLOCK)
          WHERE r.WID IN (SELECT ID FROM @Path) AND r.WFlags <> 4
            AND EXISTS (SELECT 1 FROM @Pairs p
                          WHERE (r.ID1 = p.ID1 AND r.ID2 = p.ID2 AND (p.Rel = 0 OR r.Relation = p.Rel))
                             OR (r.ID1 = p.ID2 AND r.ID2 = p.ID1 AND (p.Rel = 0 OR r.Relation = p.Inverse)))
            AND r.WID = (SELECT MAX(x.WID) FROM Relationship x
                           WHERE x.ID1 = r.ID1 AND x.ID2 = r.ID2 AND x.Relation = r.Relation
                             AND x.WID IN (SELECT ID FROM @Path));
      INSERT INTO Relationship (ID1, ID2, Relation, Sequence, WID, WFlags)
        SELECT r.ID1, r.ID2, r.Relation, r.Sequence, @pWID, 4
          FROM Relationship r
          JOIN @Matching m ON m.ID1 = r.ID1 AND m.ID2 = r.ID2 AND m.Relation = r.Relation AND m.WID = r.WID
          WHERE m.WID <> @pWID;

      SELECT @State = 212, @StepMessage = N'Failed to delete relationships in workspace.';
      DELETE r FROM Relationship r
        WHERE r.WID = @pWID AND r.WFlags IN (1, 16)
          AND EXISTS (SELECT 1 FROM @Pairs p
                        WHERE (r.ID1 = p.ID1 AND r.ID2 = p.ID2 AND (p.Rel = 0 OR r.Relation = p.Rel))
                           OR (r.ID1 = p.ID2 AND r.ID2 = p.ID1 AND (p.Rel = 0 OR r.Relation = p.Inverse)));
    END
    SET LOCK_TIMEOUT -1;
    COMMIT TRANSACTION;
  END TRY
  BEGIN CATCH
    SET LOCK_TIMEOUT -1;
    IF @State IS NOT NULL
      SELECT @ErrNumber = 50000, @ErrSeverity = 16, @ErrState = @State, @ErrLine = 0,
             @ErrProcedure = N'DeleteByID', @ErrMessage = @StepMessage;
    ELSE
      SELECT @ErrNumber = ERROR_NUMBER(), @ErrSeverity = ERROR_SEVERITY(), @ErrState = ERROR_STATE(),
             @ErrLine = ERROR_LINE(), @ErrProcedure = ISNULL(ERROR_PROCEDURE(), N''),
             @ErrMessage = ISNULL(ERROR_MESSAGE(), N'');
    -- Only this routine's own work is undone; the caller's transaction stays open.
    IF XACT_STATE() = 1
    BEGIN
      ROLLBACK TRANSACTION DelRelsSavePoint;
      COMMIT TRANSACTION;
    END
    ELSE IF XACT_STATE() = -1 AND @TranCount = 0
      ROLLBACK TRANSACTION;
    EXEC KVSP_RaiseError @ErrNumber, @ErrSeverity, @ErrState, @ErrLine, @ErrProcedure, @ErrMessage;
  END CATCH
END
