CREATE TRIGGER KVNORVAInt_RelationDELETE ON Relationship FOR DELETE
AS
BEGIN
  SET NOCOUNT ON;
  IF NOT EXISTS (SELECT 1 FROM deleted WHERE Relation IN (136, 137, 138, 140))
    RETURN;
  -- One change per entity, by the number of its link rows the statement removed.
  UPDATE f SET
      ToBeSentToNORVA = f.ToBeSentToNORVA - d.ToBeSent,
      SentToNORVA = f.SentToNORVA - d.Sent,
      NORVALinkIn = f.NORVALinkIn - d.LinkIn,
      NORVALinkOut = f.NORVALinkOut - d.LinkOut
    FROM Entity_Flags f
    JOIN (SELECT ID1,
                 SUM(CASE WHEN Relation = 138 THEN 1 ELSE 0 END) AS ToBeSent,
                 SUM(CASE WHEN Relation = 140 THEN 1 ELSE 0 END) AS Sent,
                 SUM(CASE WHEN Relation = 137 THEN 1 ELSE 0 END) AS LinkIn,
                 SUM(CASE WHEN Relation = 136 THEN 1 ELSE 0 END) AS LinkOut
            FROM deleted
            WHERE Relation IN (136, 137, 138, 140)
            GROUP BY ID1) AS d ON d.ID1 = f.DDID;
END
