CREATE FUNCTION SF_KV_ConvertXMLToMemo (@inputXML xml)
RETURNS nvarchar(max)
AS
BEGIN
  DECLARE @Memo nvarchar(max) = N'';
  -- Document order, counted explicitly: the engine promises no order of its own.
  SELECT @Memo = ISNULL((
      SELECT N'[[[' + t.n.value('@N', 'nvarchar(max)') + N']]]' + ISNULL(t.n.value('@V', 'nvarchar(max)'), N'')
        FROM @inputXML.nodes('//P') AS t(n)
        WHERE t.n.value('@N', 'nvarchar(max)') NOT IN (N'Permitted to Read', N'Permitted to Write')
        ORDER BY t.n.value('for $p in . return count(//P[. << $p])', 'int')
        FOR XML PATH(''), TYPE).value('.', 'nvarchar(max)'), N'');
  RETURN @Memo;
END
