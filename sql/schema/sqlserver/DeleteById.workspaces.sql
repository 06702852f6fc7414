CREATE PROCEDURE DeleteById
  @pId int,
  @pWID int
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @TranCount int = @@TRANCOUNT;
  DECLARE @State int, @StepMessage nvarchar(4000);
  DECLARE @ErrNumber int, @ErrSeverity int, @ErrState int, @ErrLine int,
          @ErrProcedure nvarchar(200), @ErrMessage nvarchar(4000);
  DECLARE @Path TABLE (ID int PRIMARY KEY);
  DECLARE @Visible TABLE (ID int PRIMARY KEY, WID int, WFlags int);
  DECLARE @Rels TABLE (ID1 int, ID2 int, Relation smallint, WID int, PRIMARY KEY (ID1, ID2, Relation));

  BEGIN TRANSACTION DeleteById;
  SAVE TRANSACTION DeleteByIdSavePoint;
  IF @pWID <> 0
    SET LOCK_TIMEOUT 0;
  BEGIN TRY
    IF @pWID = 0
    BEGIN
      -- Every workspace at once; both deletes or neither.
      SELECT @State = 201, @StepMessage = N'Error deleting the entity table record by ID.';
      DELETE FROM Entity WHERE ID = @pId;
      SELECT @State = 211, @StepMessage = N'Error deleting the relationship table record by ID.';
      DELETE FROM Relationship WHERE ID1 = @pId OR ID2 = @pId;
    END
    ELSE
    BEGIN
      INSERT INTO @Path (ID) SELECT ID FROM dbo.KVSF_WorkspacesPathAsTable(@pWID);

      -- The entity's visible row, locked until the caller's transaction ends.
      INSERT INTO @Visible (ID, WID, WFlags)
        SELECT TOP (1) e.ID, e.WID, e.WFlags
          FROM Entity e WITH (ROWLOCK, HOLDLOCK, XLOCK)
          WHERE e.ID = @pId AND e.WID IN (SELECT ID FROM @Path)
          ORDER BY e.WID DESC;
      DELETE FROM @Visible WHERE WFlags = 4;

      SELECT @State = 203,
             @StepMessage = N'Error inserting entity specified by ID as deleted in the current workspace.';
      INSERT INTO Entity (Audit, Class, FromArrow, FromAssc, ID, Name, SeqNum, Properties, ToArrow, ToAssc,
                          Type, UpdateDate, KVGuid, PropType, ShortProps, WID, WFlags)
        SELECT e.Audit, e.Class, e.FromArrow, e.FromAssc, e.ID, e.Name, e.SeqNum, e.Properties, e.ToArrow,
               e.ToAssc, e.Type, e.UpdateDate, e.KVGuid, e.PropType, e.ShortProps, @pWID, 4
          FROM Entity e
          JOIN @Visible v ON v.ID = e.ID AND v.WID = e.WID
          WHERE v.WID <> @pWID;

      SELECT @State = 201, @StepMessage = N'Error deleting the entity specified by ID from the current workspace.';
      DELETE FROM Entity WHERE ID = @pId AND WID = @pWID AND WFlags IN (1, 16);

      SELECT @State = 202,
             @StepMessage = N'Error marking the entity specified by ID as deleted in the current workspace.';
      UPDATE Entity SET WFlags = 4 WHERE ID = @pId AND WID = @pWID AND WFlags = 2;

      SET @State = NULL;
      -- The visible, not deleted relationships at either end, locked likewise.
      INSERT INTO @Rels (ID1, ID2, Relation, WID)
        SELECT r.ID1, r.ID2, r.Relation, r.WID
          FROM Relationship r WITH (ROWLOCK, HOLDLOCK, XLOCK)
          WHERE (r.ID1 = @pId OR r.ID2 = @pId) AND r.WID IN (SELECT ID FROM @Path) AND r.WFlags <> 4
            AND r.WID = (SELECT MAX(x.WID) FROM Relationship x
                           WHERE x.ID1 = r.ID1 AND x.ID2 = r.ID2 AND x.Relation = r.Relation
                             AND x.WID IN (SELECT ID FROM @Path));

      SELECT @State = 213, @StepMessage = N'Error inserting relationships into the current workspace as deleted.';
      INSERT INTO Relationship (ID1, ID2, Relation, Sequence, WID, WFlags)
        SELECT r.ID1, r.ID2, r.Relation, r.Sequence, @pWID, 4
          FROM Relationship r
          JOIN @Rels v ON v.ID1 = r.ID1 AND v.ID2 = r.ID2 AND v.Relation = r.Relation AND v.WID = r.WID
          WHERE v.WID <> @pWID;

      SELECT @State = 211, @StepMessage = N'Error deleting relationships from the current workspace.';
      DELETE FROM Relationship
        WHERE (ID1 = @pId OR ID2 = @pId) AND WID = @pWID AND WFlags IN (1, 16);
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
      ROLLBACK TRANSACTION DeleteByIdSavePoint;
      COMMIT TRANSACTION;
    END
    ELSE IF XACT_STATE() = -1 AND @TranCount = 0
      ROLLBACK TRANSACTION;
    EXEC KVSP_RaiseError @ErrNumber, @ErrSeverity, @ErrState, @ErrLine, @ErrProcedure, @ErrMessage;
  END CATCH
END
