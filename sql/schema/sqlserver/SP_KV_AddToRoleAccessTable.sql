CREATE PROCEDURE SP_KV_AddToRoleAccessTable
  @Class smallint,
  @Type smallint,
  @UserID nvarchar(255)
AS
BEGIN
  SET NOCOUNT ON;
  SET ARITHABORT ON;
  DECLARE @TranCount int = @@TRANCOUNT, @Seq int = 1, @C smallint, @T smallint;
  DECLARE @List TABLE (Seq int IDENTITY(1, 1), Class smallint, Type smallint);
  DECLARE @Items TABLE (Class smallint, Type smallint);

  INSERT INTO @List (Class, Type) VALUES (@Class, @Type);
  -- The items the diagram or definition lists, and the definitions that define them.
  INSERT INTO @Items (Class, Type)
    SELECT n.value('@ClassNumber', 'smallint'), n.value('@TypeNumber', 'smallint')
      FROM MetaData m CROSS APPLY m.MetaItem.nodes('//MetaItems/MetaItem') AS t(n)
      WHERE m.Class = @Class AND m.Type = @Type;
  INSERT INTO @List (Class, Type)
    SELECT DISTINCT 3, m.DefinedByDef
      FROM MetaData m JOIN @Items i ON i.Class = m.Class AND i.Type = m.Type
      WHERE m.DefinedByDef IS NOT NULL
        AND NOT EXISTS (SELECT 1 FROM @List l WHERE l.Class = 3 AND l.Type = m.DefinedByDef);
  -- Everything that completes a listed item, followed as the list grows.
  WHILE EXISTS (SELECT 1 FROM @List WHERE Seq = @Seq)
  BEGIN
    SELECT @C = Class, @T = Type FROM @List WHERE Seq = @Seq;
    INSERT INTO @List (Class, Type)
      SELECT DISTINCT m.Class, m.Type FROM MetaData m
        WHERE m.CompleteReferorClass = @C AND m.CompleteReferorType = @T
          AND NOT EXISTS (SELECT 1 FROM @List l WHERE l.Class = m.Class AND l.Type = m.Type);
    SET @Seq = @Seq + 1;
  END

  BEGIN TRANSACTION;
  SAVE TRANSACTION AddToRoleAccessTable;
  BEGIN TRY
    SET @Seq = 1;
    WHILE EXISTS (SELECT 1 FROM @List WHERE Seq = @Seq)
    BEGIN
      SELECT @C = Class, @T = Type FROM @List WHERE Seq = @Seq;
      IF NOT EXISTS (SELECT 1 FROM RoleAccess WHERE UserID = @UserID AND Class = @C AND Type = @T)
      BEGIN
        INSERT INTO RoleAccess (UserID, Class, Type) VALUES (@UserID, @C, @T);
        -- A diagram brings the entity types it shows.
        IF @C = 1
          INSERT INTO RoleAccess (UserID, Class, Type)
            SELECT DISTINCT @UserID, 2, n.value('@TypeNumber', 'smallint')
              FROM MetaData m CROSS APPLY m.MetaItem.nodes('//MetaItems/MetaItem') AS t(n)
              WHERE m.Class = @C AND m.Type = @T AND n.value('@ClassNumber', 'smallint') = 2
                AND NOT EXISTS (SELECT 1 FROM RoleAccess r WHERE r.UserID = @UserID AND r.Class = 2
                                  AND r.Type = n.value('@TypeNumber', 'smallint'));
      END
      SET @Seq = @Seq + 1;
    END
    COMMIT TRANSACTION;
  END TRY
  BEGIN CATCH
    IF XACT_STATE() = 1
    BEGIN
      ROLLBACK TRANSACTION AddToRoleAccessTable;
      COMMIT TRANSACTION;
    END
    ELSE IF XACT_STATE() = -1 AND @TranCount = 0
      ROLLBACK TRANSACTION;
    SET ARITHABORT OFF;
    THROW;
  END CATCH
  SET ARITHABORT OFF;
END
