CREATE PROCEDURE GetFileSize
  @FileName nvarchar(255),
  @FileSize int OUTPUT,
  @FileDate datetime OUTPUT
AS
BEGIN
  SET NOCOUNT ON;
  -- A missing file answers 0, the size the callers take for "no file".
  SET @FileSize = 0;
  SELECT TOP (1) @FileSize = ISNULL(DATALENGTH(Data), 0), @FileDate = Date
    FROM Files
    WHERE UPPER(Name) = @FileName;
END
