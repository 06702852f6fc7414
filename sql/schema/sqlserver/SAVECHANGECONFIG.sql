CREATE PROCEDURE SAVECHANGECONFIG
  @in_ConfigXML ntext
AS
BEGIN
  SET NOCOUNT ON;
  IF DATALENGTH(@in_ConfigXML) > 0
  BEGIN
    UPDATE KVProperties SET Value = @in_ConfigXML WHERE Name = N'ChangeConfig';
    IF @@ROWCOUNT = 0
      INSERT INTO KVProperties (Name, Value) VALUES (N'ChangeConfig', @in_ConfigXML);
  END
  ELSE
    DELETE FROM KVProperties WHERE Name = N'ChangeConfig';
END
