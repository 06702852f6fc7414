CREATE FUNCTION SF_KV_GetMetaPropertyNames (@Class int, @Type int, @UserPropsOnly bit)
RETURNS @Names TABLE (Name nvarchar(81))
AS
BEGIN
  -- User properties carry both bits of 0x30000 in their edit flags.
  INSERT INTO @Names (Name)
    SELECT LEFT(t.n.value('@Name', 'nvarchar(max)'), 81)
      FROM MetaData m CROSS APPLY m.MetaItem.nodes('/MetaItem/MetaPage/MetaProperty') AS t(n)
      WHERE m.Class = @Class AND m.Type = @Type
        AND (ISNULL(@UserPropsOnly, 0) = 0
             OR (ISNULL(t.n.value('@EditFlags', 'int'), 0) & 196608) = 196608);
  RETURN;
END
