CREATE PROCEDURE SAVECHANGECONFIG (in_Entity IN NVARCHAR2) AS
BEGIN
  SAVEPOINT SaveChangeConfig;
  -- An empty text is null here and deletes the row.
  IF NVL(LENGTH(in_Entity), 0) > 0 THEN
    UPDATE KVPROPERTIES SET VALUE = in_Entity WHERE NAME = 'ChangeConfig';
    IF SQL%ROWCOUNT = 0 THEN
      INSERT INTO KVPROPERTIES (NAME, VALUE) VALUES ('ChangeConfig', in_Entity);
    END IF;
  ELSE
    DELETE FROM KVPROPERTIES WHERE NAME = 'ChangeConfig';
  END IF;
EXCEPTION WHEN OTHERS THEN
  ROLLBACK TO SaveChangeConfig;
  RAISE;
END;
