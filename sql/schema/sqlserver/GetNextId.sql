CREATE PROCEDURE GetNextId
  @pGroupId int,
  @pItems int,
  @pNextId int OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @TranCount int = @@TRANCOUNT, @NextId int;
  SET @pNextId = -1;
  BEGIN TRANSACTION;
  SAVE TRANSACTION GetNextIdSavePoint;
  BEGIN TRY
    -- The table lock serialises allocation until the transaction ends.
    SELECT @NextId = ISNULL(NextId, 0) FROM IdGenerator WITH (TABLOCKX, HOLDLOCK) WHERE GroupId = @pGroupId;
    IF @@ROWCOUNT > 0
    BEGIN
      IF @pItems <> 0
        UPDATE IdGenerator SET NextId = @NextId + @pItems WHERE GroupId = @pGroupId;
      SET @pNextId = @NextId;
    END
    ELSE
    BEGIN
      IF @pItems <> 0
        INSERT INTO IdGenerator (GroupId, NextId) VALUES (@pGroupId, @pItems);
      SET @pNextId = 0;
    END
    COMMIT TRANSACTION;
  END TRY
  BEGIN CATCH
    SET @pNextId = -1;
    IF XACT_STATE() = 1
    BEGIN
      ROLLBACK TRANSACTION GetNextIdSavePoint;
      COMMIT TRANSACTION;
    END
    ELSE IF XACT_STATE() = -1 AND @TranCount = 0
      ROLLBACK TRANSACTION;
    THROW;
  END CATCH
END
