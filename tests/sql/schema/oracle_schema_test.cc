/*
 * Checks the model that BuildOracleSchema makes for each set of flags, before any of it is turned
 * into a script. The builder returns the model and stores a code through its first argument; a
 * failed step gives a null model and a non-zero code. Tables, columns, indexes and keys are dumped
 * to text and held against one expected listing, while sequences, object types, triggers and
 * routines are read from the model directly. Flag 2 selects the workspaces variant, which adds
 * objects and columns and changes trigger bodies and routine parameters.
 */
#include "schema/oracle_schema.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "schema/oracle_routines.h"
#include "schema_dump.h"

namespace kvadoio {
namespace {

using testing_support::Dump;
using testing_support::Expected;
using testing_support::Joined;

// One listing serves both variants: the mark [ws] and the "+WID" endings belong to the workspaces
// variant. A column line gives name, type, size, default, nullable and check, with a dash for
// none. So "TOBESENTTONORVA NUMBER 10 0 no -" stands for NUMBER(10) DEFAULT 0 NOT NULL, and
// "MESSAGEID NUMBER 10 - yes -" for NUMBER(10) NULL. The order of lines is part of the comparison.
constexpr const char* kExpected = R"(
table WORKSPACES [ws]
col ID NUMBER 10 - no -
col NAME NVARCHAR2 80 - no -
col PARENTID NUMBER 10 - no -
col BASELINE NUMBER 1 0 no -
col CREATEDBY NVARCHAR2 80 - no -
col CREATEDON DATE - - no -
col MODIFIEDBY NVARCHAR2 80 - no -
col MODIFIEDON DATE - - no -
col DESCRIPTION NVARCHAR2 2000 - yes -
index PARENTANDNAME unique=T clustered=F PARENTID,NAME
table ENTITY
col KVAUDIT NVARCHAR2 7 - yes -
col CLASS NUMBER 6 0 no -
col FROMARROW NUMBER 1 0 yes -
col FROMASSC NUMBER 10 0 yes -
col ID NUMBER 10 - no -
col NAME NVARCHAR2 80 - yes -
col SEQNUM NUMBER 6 0 no -
col PROPERTIES NCLOB - - yes -
col TOARROW NUMBER 1 0 yes -
col TOASSC NUMBER 10 0 yes -
col TYPE NUMBER 6 0 no -
col UPDATEDATE DATE - - yes -
col KVGUID NVARCHAR2 64 - yes -
col PROPTYPE NUMBER 6 - no - check=PROPTYPE = 2 or (PROPTYPE = 3 or PROPTYPE = 1)
col SHORTPROPS NVARCHAR2 2000 - yes -
col WID NUMBER 10 1 no - [ws]
col WFLAGS NUMBER 10 1 no - [ws]
index CLASSTYPENAMEID unique=T clustered=F CLASS,TYPE,NAME,ID+WID
index KVGUID unique=F clustered=F KVGUID
pk ID ID+WID
table ENTITY_FLAGS
col TOBESENTTONORVA NUMBER 10 0 no -
col SENTTONORVA NUMBER 10 0 no -
col NORVALINKIN NUMBER 10 0 no -
col NORVALINKOUT NUMBER 10 0 no -
col DDID NUMBER 10 - no -
col WID NUMBER 10 1 no - [ws]
index DDID unique=T clustered=F DDID+WID
fk ENTITY_FLAGS_DDID DDID ENTITY ID On Delete=Cascade
table ERROR_LOG
col MESSAGEID NUMBER 10 - yes -
col KVDATE DATE - - no -
col MESSAGE NVARCHAR2 255 - yes -
col USERID NVARCHAR2 16 - yes -
col VERSION NVARCHAR2 8 - no -
table FILES
col DATA BLOB - - yes -
col KVDATE DATE - - yes -
col NAME NVARCHAR2 255 - yes -
col TYPE NVARCHAR2 20 - yes -
col WID NUMBER 10 1 no - [ws]
col WFLAGS NUMBER 10 1 no - [ws]
index NAME unique=T clustered=F NAME+WID
table IDGENERATOR
col GROUPID NUMBER 10 0 no -
col NEXTID NUMBER 10 0 yes -
index PRIMARYKEY unique=T clustered=F GROUPID
table KVPROPERTIES
col NAME NVARCHAR2 50 - yes -
col VALUE NVARCHAR2 2000 - yes -
index PROPERTY unique=T clustered=F NAME
table RELATIONSHIP
col ID1 NUMBER 10 0 no -
col ID2 NUMBER 10 - no -
col RELATION NUMBER 6 - no -
col SEQUENCE NUMBER 10 0 yes -
col WID NUMBER 10 1 no - [ws]
col WFLAGS NUMBER 10 1 no - [ws]
index ID1RELID2 unique=T clustered=F ID1,RELATION,ID2+WID
index ID2 unique=F clustered=F ID2+WID
table CRITICALREGION
col DUMMY NVARCHAR2 1 - yes -
table SINGLETHREAD
col DUMMY NVARCHAR2 1 - yes -
table FILES_HISTORY
col DATA BLOB - - yes -
col KVDATE DATE - - yes -
col NAME NVARCHAR2 255 - yes -
col TYPE NVARCHAR2 20 - yes -
col SNAPSHOT NCHAR 1 0 yes -
col KVVERSION NVARCHAR2 15 - yes -
col IONUM NUMBER 10 - yes -
col KVAUDIT NVARCHAR2 7 - yes -
col ACTIVITY NCHAR 2 - yes -
col TIMESTAMP DATE - SYSDATE no -
col CRID NVARCHAR2 40 - yes -
col WID NUMBER 10 1 no - [ws]
col WFLAGS NUMBER 10 1 no - [ws]
table ENTITY_HISTORY
col KVAUDIT NVARCHAR2 7 - yes -
col CLASS NUMBER 6 0 no -
col FROMARROW NUMBER 1 0 yes -
col FROMASSC NUMBER 10 0 yes -
col ID NUMBER 10 - no -
col NAME NVARCHAR2 80 - yes -
col SEQNUM NUMBER 6 0 no -
col PROPERTIES NCLOB - - yes -
col TOARROW NUMBER 1 0 yes -
col TOASSC NUMBER 10 0 yes -
col TYPE NUMBER 6 0 no -
col UPDATEDATE DATE - - yes -
col KVGUID NVARCHAR2 64 - yes -
col PROPTYPE NUMBER 6 - no -
col SHORTPROPS NVARCHAR2 2000 - yes -
col SNAPSHOT NCHAR 1 0 yes -
col KVVERSION NVARCHAR2 15 - yes -
col IONUM NUMBER 10 - yes -
col ACTIVITY NCHAR 2 - yes -
col TIMESTAMP DATE - SYSDATE no -
col CRID NVARCHAR2 40 - yes -
col CHANGEAUDIT NVARCHAR2 7 - yes -
col WID NUMBER 10 1 no - [ws]
col WFLAGS NUMBER 10 1 no - [ws]
)";

// The parameter is the flags value handed to the builder, so each value is reported as a test of
// its own.
class OracleSchemaVariants : public ::testing::TestWithParam<uint32_t> {};

// The optimised-variant flag changes nothing here.
TEST_P(OracleSchemaVariants, HoldsEveryTableColumnIndexAndKeyOfTheVariant) {
  // Starts at a value the builder does not use for success, so the 0 expected below proves that it
  // was written.
  int32_t result = -7;
  SchemaModelPtr m = BuildOracleSchema(&result, GetParam());
  ASSERT_EQ(result, 0);
  ASSERT_NE(m, nullptr);
  // The optimised bit is cleared for the expectation but not for the build. If that bit changed
  // anything in the Oracle model, the two texts would differ.
  EXPECT_EQ(Dump(*m), Expected(kExpected, GetParam() & ~kSchemaOptimised, "ENTITY_FLAGS_DDID"));
  // The check on PROPTYPE is kept as a property of its column, as its line in the listing shows,
  // and not in the model's separate list.
  EXPECT_TRUE(m->checkConstraints.empty());
}

// 0xF8 leaves the low three bits clear and sets the five above them, which the other four values
// do not touch.
INSTANTIATE_TEST_SUITE_P(Flags, OracleSchemaVariants, ::testing::Values(0u, 1u, 2u, 3u, 0xF8u));

// A failure in a step ends the build with that step's code and no model.
TEST(OracleSchema, AFailedStepReportsItsCode) {
  struct Case {
    uint32_t flags;
    const char* record;
    int32_t code;
  };
  // The code names a step, not a record. ENTITY and the foreign key of ENTITY_FLAGS share 1201,
  // two routines share 1209, and 1213 stands for WORKSPACES as well as CRITICALREGION. Records
  // that exist in the workspaces variant alone need flag 2, or the failure would not be reached.
  const Case cases[] = {
      {2, "WORKSPACES", 1213},          {0, "ENTITY", 1201},
      {0, "ENTITY_FLAGS_DDID", 1201},   {0, "ERROR_LOG", 1202},
      {0, "FILES", 1203},               {0, "IDGENERATOR", 1204},
      {0, "KVPROPERTIES", 1207},        {0, "RELATIONSHIP", 1208},
      {0, "CRITICALREGION", 1213},      {0, "SINGLETHREAD", 1214},
      {0, "FILES_HISTORY", 1211},       {0, "ENTITY_HISTORY", 1212},
      {2, "SQ_WORKSPACES_ID", 1219},    {2, "TREETYPE", 1220},
      {0, "GETNEXTID", 1209},           {2, "KVSP_RAISEERROR", 1209},
      {0, "KVNORVAInt_RelationINSERT", 1231},
  };
  for (const Case& c : cases) {
    schema_testing::FailSchemaRecord(c.record);
    // Set anew in each round, so that a code from the round before cannot pass for this one.
    int32_t result = 0;
    EXPECT_EQ(BuildOracleSchema(&result, c.flags), nullptr) << c.record;
    EXPECT_EQ(result, c.code) << c.record;
  }
  // The record to fail outlives the call that set it, so it is cleared here, or later builds could
  // fail too. The loop uses EXPECT, which lets a mismatch still reach this line.
  schema_testing::FailSchemaRecord("");
}

TEST(OracleSchema, WorkspaceSequenceAndObjectTypes) {
  int32_t result = 0;
  SchemaModelPtr plain = BuildOracleSchema(&result, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->sequences.empty());
  EXPECT_TRUE(plain->objectTypes.empty());

  SchemaModelPtr m = BuildOracleSchema(&result, 2);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->sequences.size(), 1u);
  // These are the values that SequenceDdlText turns into MINVALUE 1, INCREMENT BY 1, CACHE 20,
  // NOORDER and NOCYCLE.
  const SchemaSequence& s = *m->sequences[0];
  EXPECT_EQ(s.name, "SQ_WORKSPACES_ID");
  EXPECT_TRUE(s.owner.empty());
  EXPECT_EQ(s.minimum, 1);
  EXPECT_EQ(s.increment, 1);
  EXPECT_EQ(s.cycle, 0);
  EXPECT_EQ(s.order, 0);
  EXPECT_EQ(s.cache, 20);
  // Order counts: each object type stands before the table type that names it as its element,
  // because the types are created one after another. The texts lack CREATE, which is added when
  // they are emitted, and end in their own CR LF.
  const std::vector<std::pair<std::string, std::string>> types = {
      {"WSENTITYIDEXISTSINTYPE",
       "TYPE WSENTITYIDEXISTSINTYPE AS OBJECT ( ID NUMBER, NAME VARCHAR2(80), WFlags NUMBER)\r\n"},
      {"WSENTITYIDEXISTSINTYPETABLE", "TYPE WSENTITYIDEXISTSINTYPETABLE AS TABLE OF WSENTITYIDEXISTSINTYPE\r\n"},
      {"TREETYPE", "TYPE TREETYPE AS OBJECT ( ID NUMBER, NAME VARCHAR2(80), PARENTID NUMBER)\r\n"},
      {"TREETYPETABLE", "TYPE TREETYPETABLE AS TABLE OF TREETYPE\r\n"},
      {"VIEWNAMETYPE", "TYPE VIEWNAMETYPE AS OBJECT ( TABLENAME VARCHAR2(80), VIEWNAME VARCHAR2(80))\r\n"},
      {"VIEWNAMETYPETABLE", "TYPE VIEWNAMETYPETABLE AS TABLE OF VIEWNAMETYPE\r\n"},
  };
  // Fatal, because the loop below indexes both lists with the same counter.
  ASSERT_EQ(m->objectTypes.size(), types.size());
  for (size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(m->objectTypes[i]->name, types[i].first);
    EXPECT_EQ(m->objectTypes[i]->text, types[i].second);
  }
}

// The reference lives as long as the model does. A missing table throws and so fails the calling
// test, with no null for callers to check.
const SchemaTable& Table(const SchemaModel& m, const std::string& name) {
  for (const auto& t : m.tables) {
    if (t->name == name) return *t;
  }
  throw std::runtime_error("no table " + name);
}

// The frame of both triggers, line by line; the plain bodies move one
// counter per link relation, the workspace bodies return at once.
TEST(OracleSchema, LinkCounterTriggersOnRelationship) {
  for (uint32_t flags : {0u, 2u}) {
    int32_t result = 0;
    SchemaModelPtr m = BuildOracleSchema(&result, flags);
    ASSERT_NE(m, nullptr);
    for (const auto& t : m->tables) {
      // Triggers are allowed on RELATIONSHIP alone, so one attached to another table by mistake is
      // reported with that table's name.
      if (t->name != "RELATIONSHIP") {
        EXPECT_TRUE(t->triggers.empty()) << t->name;
      }
    }
    const auto& triggers = Table(*m, "RELATIONSHIP").triggers;
    ASSERT_EQ(triggers.size(), 2u);
    struct Want {
      const char* name;
      const char* event;
      const char* row;
      const char* sign;
    };
    // DELETE comes first and INSERT second, matching their order in the model; the index is used
    // again below to tell the two apart. A removed link reads the old row as DEL and counts down,
    // an added one reads the new row as INS and counts up.
    const Want wants[] = {{"KVNORVAInt_RelationDELETE", "DELETE", "DEL", "-"},
                          {"KVNORVAInt_RelationINSERT", "INSERT", "INS", "+"}};
    for (size_t i = 0; i < 2; ++i) {
      const SchemaTrigger& t = *triggers[i];
      const Want& w = wants[i];
      EXPECT_EQ(t.name, w.name);
      EXPECT_EQ(t.tableName, "RELATIONSHIP");
      EXPECT_TRUE(t.owner.empty());
      // The trigger's name keeps its mixed case and therefore needs the quotes. In the WHEN
      // condition the row alias has no colon, while the body writes it with one, as Oracle
      // demands: INS.Relation here, :INS.ID1 below.
      const std::string head = std::string("CREATE TRIGGER \"") + w.name + "\" AFTER\r\n" + w.event +
                               " ON \"RELATIONSHIP\"\r\nREFERENCING NEW AS INS OLD AS DEL\r\nFOR EACH ROW\r\n" +
                               "WHEN ((" + w.row + ".Relation = 136) OR (" + w.row + ".Relation = 137) OR (" +
                               w.row + ".Relation = 138) OR (" + w.row + ".Relation = 140))\r\nBEGIN\r\n";
      EXPECT_EQ(t.text.substr(0, head.size()), head);
      const std::string tail = "  EXCEPTION WHEN OTHERS THEN \r\n    RAISE; \r\nEND; \r\n";
      // The tail's length is subtracted from the text's length in the next line, and the unsigned
      // result would wrap for a shorter text.
      ASSERT_GE(t.text.size(), tail.size());
      EXPECT_EQ(t.text.substr(t.text.size() - tail.size()), tail);
      // What remains between the fixed head and tail. It is the one part that differs between the
      // plain and the workspaces variant.
      const std::string body = t.text.substr(head.size(), t.text.size() - head.size() - tail.size());
      // The workspaces body is compared in full, so not even one counter update may remain in it.
      // The checks after this branch apply to the plain body.
      if (flags == 2) {
        EXPECT_EQ(body, " return; -- disabled for workspaces\r\n");
        continue;
      }
      for (const char* counter : {"TOBESENTTONORVA", "SENTTONORVA", "NORVALINKIN", "NORVALINKOUT"}) {
        // For the insert trigger and the first counter this gives "TOBESENTTONORVA =
        // TOBESENTTONORVA + 1 WHERE DDID = :INS.ID1;". Searching for SENTTONORVA cannot hit that
        // text by accident, as its right-hand side goes on with TOBE after the equals sign.
        const std::string change = std::string(counter) + " = " + counter + " " + w.sign + " 1 WHERE DDID = :" +
                                   w.row + ".ID1;";
        EXPECT_NE(body.find(change), std::string::npos) << w.name << " " << counter;
      }
      // The insert trigger, at index 1, must hold a statement that adds a row to ENTITY_FLAGS, and
      // the delete trigger must not.
      EXPECT_EQ(body.find("INSERT INTO ENTITY_FLAGS (DDID)") != std::string::npos, i == 1) << w.name;
    }
  }
}

// Writes the parameters in list order, joined by commas, with "out " or "in out " in front where
// it applies. An input parameter has no prefix, so a routine without parameters gives an empty
// text.
std::string Params(const SchemaRoutine& r) {
  std::vector<std::string> out;
  for (const SchemaParameter& p : r.parameters) {
    const char* dir = p.direction == SchemaParameter::Out ? "out " : p.direction == SchemaParameter::InOut ? "in out " : "";
    out.push_back(std::string(dir) + p.name + " " + p.type);
  }
  return Joined(out);
}

// Every routine in its place, with the parameters its callers bind in order.
TEST(OracleSchema, RoutinesAndTheirParametersInOrder) {
  struct Want {
    const char* name;
    bool function;
    const char* plain;       // parameters of the plain text, or null: not there
    const char* workspaces;  // parameters of the workspaces text
  };
  // Null and an empty text differ: null means that the plain variant lacks the routine, an empty
  // text that the routine is there without parameters. The first 23 entries exist for workspaces
  // alone and the last 12 for both variants, which gives the 35 and 12 counted at the end.
  const Want wants[] = {
      {"KVSF_WORKSPACESENABLEDENCY", true, nullptr, ""},
      {"KVSP_WSENTITYIDEXISTSIN", true, nullptr, "pId INTEGER"},
      {"SF_KV_XML_ENCODE_NVARCHAR", true, nullptr, "textin NVARCHAR2"},
      {"KVSF_WORKSPACESRETRIEVETREE", true, nullptr, "pParentWid NUMBER"},
      {"KVSF_WSRETRIEVETREEINNER", true, nullptr, "pParentWid NUMBER,pPath CLOB"},
      {"KVSF_WSRETRIEVEVIEWNAMES", true, nullptr, "pWid INT"},
      {"KVSF_WORKSPACESPATHASTABLE", true, nullptr, "inId NUMBER"},
      {"KVSP_WORKSPACESCREATE", false, nullptr,
       "pParentWid INT,pChildWSName NVARCHAR2,pCreatedBy NVARCHAR2,pDescription VARCHAR,out pRetId INT,"
       "out pRetError INT"},
      {"DELETEBYIDS", false, nullptr, "pIds CLOB,pWid NUMBER"},
      {"DELETERELATIONS", false, nullptr, "pRels CLOB,pWid NUMBER"},
      {"DELETERELATION", false, nullptr, "pId1 NUMBER,pId2 NUMBER,pRel NUMBER,pWid NUMBER"},
      {"KVSP_WSINSERTENTITYINTO", false, nullptr, "pId NUMBER,pWID NUMBER"},
      {"KVSP_CHECKEDOUTCOUNT", false, nullptr, "pWID NUMBER,out pRetCount NUMBER"},
      {"KVSP_LOCKEDCOUNT", false, nullptr, "pWID INT,out pRetCount NUMBER"},
      {"KVSP_RAISEERROR", false, nullptr,
       "pErrorNumber NUMBER,pErrorSeverity NUMBER,pErrorState NUMBER,pErrorLine NUMBER,pErrorProcedure NVARCHAR2,"
       "pErrorMessage NVARCHAR2"},
      {"KVSP_WORKSPACESBASELINE", false, nullptr, "pWid NUMBER,pBaseline NUMBER,pModifiedBy NVARCHAR2,out pRt NUMBER"},
      {"KVSP_WORKSPACESDELETE", false, nullptr, "pWid NUMBER,out pRt NUMBER"},
      {"KVSP_WORKSPACESDESCRIPTION", false, nullptr,
       "pWID NUMBER,pDescription NVARCHAR2,pModifiedBy NVARCHAR2,out pRt NUMBER"},
      {"KVSP_WORKSPACESRENAME", false, nullptr, "pWID NUMBER,pNewName NVARCHAR2,pModifiedBy NVARCHAR2,out pRt NUMBER"},
      {"KVSP_WORKSPACESUNLOCKALL", false, nullptr, "pWID NUMBER,pAudit NVARCHAR2,out pRt NUMBER"},
      {"KVSF_WORKSPACEISREADONLY", true, nullptr, "pWID NUMBER"},
      {"KVSP_WORKSPACESINSERTFILEINTO", false, nullptr, "pFiles CLOB,pWid NUMBER,pReservedFiles CLOB,out pRetError INT"},
      {"KVSP_WORKSPACESDELETEFILE", false, nullptr, "pFiles CLOB,pWid NUMBER,pReservedFiles CLOB,out pRetError INT"},
      {"ENTITYEXISTSBYID", false, "paramid INTEGER,out paramexists INTEGER",
       "paramid INTEGER,paramWid INT,out paramexists INTEGER"},
      {"LOCKENTITYBYID", false, "pId INTEGER,pLock INTEGER,pAudit NVARCHAR2,out pRt INTEGER",
       "pId INTEGER,pWID INT,pLock INTEGER,pAudit NVARCHAR2,out pRt INTEGER"},
      {"GETNEXTID", false, "pGroupId INTEGER,pItems INTEGER,out pNextId INTEGER",
       "pGroupId INTEGER,pItems INTEGER,out pNextId INTEGER"},
      {"GETFILESIZE", false, "FileName NVARCHAR2,out FileSize INTEGER,out FileDate DATE",
       "FileName NVARCHAR2,wid NUMBER,out FileSize INTEGER,out FileDate DATE"},
      {"GETHISTORYLOGGINGSTATUS", false, "out LogHistoryEntity NUMBER,out LogHistoryFiles NUMBER",
       "out LogHistoryEntity NUMBER,out LogHistoryFiles NUMBER"},
      {"SAVEAUDITSETTINGS", false, "in_Entity NVARCHAR2,in_File NVARCHAR2", "in_Entity NVARCHAR2,in_File NVARCHAR2"},
      {"SAVECHANGECONFIG", false, "in_Entity NVARCHAR2", "in_Entity NVARCHAR2"},
      {"CREATESNAPSHOT", false, "in_Date DATE,out o_RowCount INT", "in_Date DATE,out o_RowCount INT"},
      // The callers always send the workspace, so both texts take it.
      {"LOGFILESHISTORYUPDATE", false,
       "FName NVARCHAR2,KVVersion NVARCHAR2,IONum NUMBER,Activity NCHAR,\"Audit\" NVARCHAR2,HistoryOn NUMBER,"
       "inCRID NVARCHAR2,inWID NUMBER",
       "FName NVARCHAR2,KVVersion NVARCHAR2,IONum NUMBER,Activity NCHAR,\"Audit\" NVARCHAR2,HistoryOn NUMBER,"
       "inCRID NVARCHAR2,inWID NUMBER"},
      {"LOGENTITYHISTORYUPDATE", false,
       "EID NUMBER,KVVersion NVARCHAR2,IONum NUMBER,Activity NCHAR,HistoryOn NUMBER,inCRID NVARCHAR2,"
       "inChangeAudit NVARCHAR2,inWID NUMBER",
       "EID NUMBER,KVVersion NVARCHAR2,IONum NUMBER,Activity NCHAR,HistoryOn NUMBER,inCRID NVARCHAR2,"
       "inChangeAudit NVARCHAR2,inWID NUMBER"},
      {"PURGEHISTORY", false, "in_FromDate DATE,in_ToDate DATE", "in_FromDate DATE,in_ToDate DATE"},
      {"DELETEBYID", false, "pId INTEGER", "pId INTEGER,pWid INT"},
  };
  for (uint32_t flags : {0u, 2u}) {
    int32_t result = 0;
    SchemaModelPtr m = BuildOracleSchema(&result, flags);
    ASSERT_NE(m, nullptr);
    // The position in the model's list, apart from the position in the table above. It moves on
    // for expected routines and stays put for skipped ones, so ENTITYEXISTSBYID is at 0 in the
    // plain model and at 23 in the workspaces model.
    size_t at = 0;
    for (const Want& w : wants) {
      const char* params = flags == 2 ? w.workspaces : w.plain;
      if (params == nullptr) continue;
      // Fatal, since the next line reads the list at this position.
      ASSERT_LT(at, m->routines.size()) << w.name;
      const SchemaRoutine& r = *m->routines[at++];
      EXPECT_EQ(r.name, w.name);
      EXPECT_EQ(r.isFunction, w.function ? 1 : 0) << w.name;
      EXPECT_EQ(r.returnsTable, 0) << w.name;
      EXPECT_TRUE(r.grantTemplates.empty() && r.owner.empty()) << w.name;
      EXPECT_EQ(Params(r), params) << w.name << " flags " << flags;
      // The text lacks "CREATE " and begins with its kind and name; its lines end in CR LF.
      const std::string start = std::string(w.function ? "FUNCTION " : "PROCEDURE ") + w.name;
      EXPECT_EQ(r.text.substr(0, start.size()), start) << w.name;
      size_t bareLineFeeds = 0;
      for (size_t i = 0; i < r.text.size(); ++i) {
        // Counts line feeds with no CR before them. The test for position 0 comes first so that
        // the character before it is not read there.
        if (r.text[i] == '\n' && (i == 0 || r.text[i - 1] != '\r')) ++bareLineFeeds;
      }
      EXPECT_EQ(bareLineFeeds, 0u) << w.name;
    }
    // Reports routines left over at the end of the model, which the loop would not notice.
    EXPECT_EQ(at, m->routines.size());
    EXPECT_EQ(m->routines.size(), flags == 2 ? 35u : 12u);
  }
}

// No routine ends the caller's transaction.
TEST(OracleSchema, NoRoutineCommitsOrRollsBackTheCallersTransaction) {
  int32_t result = 0;
  // The workspaces variant has the longer list, with all 35 names, so its texts are the ones
  // searched.
  SchemaModelPtr m = BuildOracleSchema(&result, 2);
  ASSERT_NE(m, nullptr);
  for (const auto& r : m->routines) {
    // Works on an upper-case copy because the patterns below distinguish case, and the model's
    // text stays as it is. The cast to unsigned char is needed since toupper is undefined for
    // negative values.
    std::string upper = r->text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The word boundaries let a longer word such as COMMITTED pass. Comments inside a routine are
    // searched as well, so the bare word must not appear there either.
    EXPECT_FALSE(std::regex_search(upper, std::regex(R"(\bCOMMIT\b)"))) << r->name;
    // ROLLBACK followed by TO is allowed, because it goes back to a savepoint and leaves the
    // caller's transaction open. Any other use of the word fails.
    EXPECT_FALSE(std::regex_search(upper, std::regex(R"(\bROLLBACK\b(?!\s+TO\b))"))) << r->name;
  }
}

}  // namespace
}  // namespace kvadoio
