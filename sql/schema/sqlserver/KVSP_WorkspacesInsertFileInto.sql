CREATE PROCEDURE KVSP_WorkspacesInsertFileInto
  @pFiles nvarchar(max),
  @pWID int,
  @pReservedFiles nvarchar(max),
  @pRetError int OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @TranCount int = @@TRANCOUNT, @Now datetime = GETDATE(), @Files xml, @Reserved xml, @Locked int;
  DECLARE @Names TABLE (Name nvarchar(255) PRIMARY KEY, IsReserved bit);
  DECLARE @Patterns TABLE (Pattern nvarchar(255));
  DECLARE @Path TABLE (ID int PRIMARY KEY);
  DECLARE @Ancestor TABLE (Name nvarchar(255) PRIMARY KEY, WID int, WFlags int, Type nvarchar(20));
  SET @pRetError = 0;

  SET ARITHABORT ON;
  SET @Files = CAST(@pFiles AS xml);
  SET @Reserved = CAST(@pReservedFiles AS xml);
  INSERT INTO @Names (Name, IsReserved)
    SELECT DISTINCT n.value('@Name', 'nvarchar(255)'), 0 FROM @Files.nodes('/Root/File') AS t(n)
      WHERE n.value('@Name', 'nvarchar(255)') IS NOT NULL;
  INSERT INTO @Patterns (Pattern)
    SELECT REPLACE(n.value('@Name', 'nvarchar(255)'), N'*', N'%')
      FROM @Reserved.nodes('/ReservedFiles/ReservedFile') AS t(n);
  SET ARITHABORT OFF;

  -- Reserved files live in workspace 1 only; a baseline takes no files.
  UPDATE nm SET IsReserved = 1 FROM @Names nm
    WHERE EXISTS (SELECT 1 FROM @Patterns p WHERE nm.Name LIKE p.Pattern);
  IF EXISTS (SELECT 1 FROM @Names WHERE IsReserved = 1)
  BEGIN
    IF @pWID <> 1
      SET @pRetError = -1;
    ELSE IF EXISTS (SELECT 1 FROM Workspaces WHERE ID = 1 AND Baseline = 1)
            AND EXISTS (SELECT 1 FROM @Names WHERE IsReserved = 0)
      SET @pRetError = -2;
  END
  ELSE IF EXISTS (SELECT 1 FROM Workspaces WHERE ID = @pWID AND Baseline = 1)
    SET @pRetError = -3;
  IF @pRetError <> 0
    RETURN;

  BEGIN TRANSACTION InsertFileIntoWS;
  SAVE TRANSACTION InsertFileIntoWSSavePoint;
  SET LOCK_TIMEOUT 0;
  BEGIN TRY
    INSERT INTO @Path (ID) SELECT ID FROM dbo.KVSF_WorkspacesPathAsTable(@pWID);
    -- The visible rows of the listed files, locked until the caller's transaction ends.
    SELECT @Locked = COUNT(*)
      FROM Files f WITH (ROWLOCK, HOLDLOCK, XLOCK)
      JOIN @Names nm ON nm.Name = f.Name
      WHERE f.WID IN (SELECT ID FROM @Path) AND (f.WFlags <> 16 OR f.WID = @pWID)
        AND f.WID = (SELECT MAX(x.WID) FROM Files x
                       WHERE x.Name = f.Name AND x.WID IN (SELECT ID FROM @Path)
                         AND (x.WFlags <> 16 OR x.WID = @pWID));
    -- What an ancestor holds of each listed file the workspace has no row of.
    INSERT INTO @Ancestor (Name, WID, WFlags, Type)
      SELECT f.Name, f.WID, f.WFlags, f.Type
        FROM Files f
        JOIN @Names nm ON nm.Name = f.Name
        WHERE f.WID < @pWID AND f.WID IN (SELECT ID FROM @Path) AND f.WFlags <> 16
          AND NOT EXISTS (SELECT 1 FROM Files o WHERE o.Name = f.Name AND o.WID = @pWID)
          AND f.WID = (SELECT MAX(x.WID) FROM Files x
                         WHERE x.Name = f.Name AND x.WID < @pWID AND x.WID IN (SELECT ID FROM @Path)
                           AND x.WFlags <> 16);

    UPDATE f SET Date = @Now FROM Files f JOIN @Names nm ON nm.Name = f.Name
      WHERE f.WID = @pWID AND f.WFlags <> 4;
    INSERT INTO Files (Data, Date, Name, Type, WID, WFlags)
      SELECT NULL, @Now, a.Name, a.Type, @pWID, 2 FROM @Ancestor a;
    UPDATE f SET WFlags = 2, Date = @Now FROM Files f JOIN @Names nm ON nm.Name = f.Name
      WHERE f.WID = @pWID AND f.WFlags = 4;
    -- A file neither the workspace nor an ancestor it inherits from holds is new here.
    INSERT INTO Files (Data, Date, Name, Type, WID, WFlags)
      SELECT NULL, @Now, nm.Name, NULL, @pWID, 1 FROM @Names nm
        WHERE NOT EXISTS (SELECT 1 FROM Files o WHERE o.Name = nm.Name AND o.WID = @pWID);
    SET LOCK_TIMEOUT -1;
    COMMIT TRANSACTION;
  END TRY
  BEGIN CATCH
    SET LOCK_TIMEOUT -1;
    IF XACT_STATE() = 1
    BEGIN
      ROLLBACK TRANSACTION InsertFileIntoWSSavePoint;
      COMMIT TRANSACTION;
    END
    ELSE IF XACT_STATE() = -1 AND @TranCount = 0
      ROLLBACK TRANSACTION;
    THROW;
  END CATCH
END
