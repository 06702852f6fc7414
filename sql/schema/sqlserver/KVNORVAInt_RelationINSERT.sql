CREATE TRIGGER KVNORVAInt_RelationINSERT ON Relationship FOR INSERT
AS
BEGIN
  SET NOCOUNT ON;
  IF NOT EXISTS (SELECT 1 FROM inserted WHERE Relation IN (136, 137, 138, 140))
    RETURN;
  INSERT INTO Entity_Flags (DDID)
    SELECT DISTINCT i.ID1 FROM inserted i
      WHERE i.Relation IN (136, 137, 138, 140)
        AND NOT EXISTS (SELECT 1 FROM Entity_Flags f WHERE f.DDID = i.ID1);
  -- One change per entity, by the number of its link rows the statement added.
  UPDATE f SET
      ToBeSentToNORVA = f.ToBeSentToNORVA + n.ToBeSent,
      SentToNORVA = f.SentToNORVA + n.Sent,
      NORVALinkIn = f.NORVALinkIn + n.LinkIn,
      NORVALinkOut = f.NORVALinkOut + n.LinkOut
    FROM Entity_Flags f
    JOIN (SELECT ID1,
                 SUM(CASE WHEN Relation = 138 THEN 1 ELSE 0 END) AS ToBeSent,
                 SUM(CASE WHEN Relation = 140 THEN 1 ELSE 0 END) AS Sent,
                 SUM(CASE WHEN Relation = 137 THEN 1 ELSE 0 END) AS LinkIn,
                 SUM(CASE WHEN Relation = 136 THEN 1 ELSE 0 END) AS LinkOut
            FROM inserted
            WHERE Relation IN (136, 137, 138, 140)
            GROUP BY ID1) AS n ON n.ID1 = f.DDID;
END
