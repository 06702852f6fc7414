CREATE PROCEDURE LockEntityById
  @pId int,
  @pLock int,
  @pAudit varchar(7),
  @pRt int OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  SET @pRt = -1;
  -- One statement tests and sets the flag, so two users cannot both win.
  IF @pLock <> 0
  BEGIN
    UPDATE Entity SET ToArrow = 1, Audit = @pAudit, UpdateDate = GETDATE()
      WHERE ID = @pId AND ISNULL(ToArrow, 0) = 0;
    IF @@ROWCOUNT > 0
      SET @pRt = 0;
    ELSE IF EXISTS (SELECT 1 FROM Entity WHERE ID = @pId)
      SET @pRt = 100;
  END
  ELSE
  BEGIN
    UPDATE Entity SET ToArrow = 0, Audit = @pAudit, UpdateDate = GETDATE()
      WHERE ID = @pId AND ISNULL(ToArrow, 0) <> 0;
    IF @@ROWCOUNT > 0
      SET @pRt = 0;
    ELSE IF EXISTS (SELECT 1 FROM Entity WHERE ID = @pId)
      SET @pRt = 200;
  END
END
