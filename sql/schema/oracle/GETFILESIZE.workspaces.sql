CREATE PROCEDURE GETFILESIZE (FileName IN NVARCHAR2, wid IN NUMBER, FileSize OUT INTEGER,
                              FileDate OUT DATE) AS
BEGIN
  FileSize := 0;
  -- The view's number is a number; the name goes in as a bind value.
  EXECUTE IMMEDIATE 'SELECT NVL(DBMS_LOB.GETLENGTH(DATA), 0), KVDATE FROM FILESWS'
                    || TO_CHAR(TRUNC(wid)) || ' WHERE UPPER(NAME) = UPPER(:a) AND ROWNUM = 1'
    INTO FileSize, FileDate USING FileName;
EXCEPTION WHEN OTHERS THEN
  FileSize := 0;
END;
