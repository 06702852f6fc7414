CREATE PROCEDURE GETFILESIZE (FileName IN NVARCHAR2, FileSize OUT INTEGER, FileDate OUT DATE) AS
BEGIN
  FileSize := 0;
  SELECT NVL(DBMS_LOB.GETLENGTH(f.DATA), 0), f.KVDATE INTO FileSize, FileDate
    FROM FILES f WHERE f.NAME = GETFILESIZE.FileName AND ROWNUM = 1;
EXCEPTION WHEN OTHERS THEN
  -- A missing file reads as size 0, which the callers take for no file.
  FileSize := 0;
END;
