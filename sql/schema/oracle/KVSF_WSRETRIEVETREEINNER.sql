CREATE FUNCTION KVSF_WSRETRIEVETREEINNER (pParentWid IN NUMBER, pPath IN CLOB) RETURN CLOB AS
  vResult CLOB;
  vPath NVARCHAR2(2000);
  vSubtree CLOB;
BEGIN
  FOR w IN (SELECT ID, NAME, BASELINE, CREATEDBY, CREATEDON, MODIFIEDBY, MODIFIEDON, DESCRIPTION
              FROM WORKSPACES WHERE PARENTID = pParentWid) LOOP
    vPath := SUBSTR(pPath || '\' || w.NAME, 1, 2000);
    vSubtree := KVSF_WSRETRIEVETREEINNER(w.ID, vPath);
    vResult := vResult || '<Workspace ID=''' || w.ID || ''' Name=''' || SF_KV_XML_ENCODE_NVARCHAR(w.NAME)
               || ''' Baseline=''' || w.BASELINE
               || ''' CreatedBy=''' || SF_KV_XML_ENCODE_NVARCHAR(w.CREATEDBY)
               || ''' CreatedOn=''' || CAST(w.CREATEDON AS NVARCHAR2(40))
               || ''' ModifiedBy=''' || SF_KV_XML_ENCODE_NVARCHAR(w.MODIFIEDBY)
               || ''' ModifiedOn=''' || CAST(w.MODIFIEDON AS NVARCHAR2(40))
               || ''' Description=''' || SF_KV_XML_ENCODE_NVARCHAR(w.DESCRIPTION)
               || ''' Path=''' || SF_KV_XML_ENCODE_NVARCHAR(vPath) || '''';
    IF vSubtree IS NOT NULL AND DBMS_LOB.GETLENGTH(vSubtree) > 0 THEN
      vResult := vResult || '>' || vSubtree || '</Workspace> ';
    ELSE
      vResult := vResult || ' /> ';
    END IF;
  END LOOP;
  RETURN vResult;
END;
