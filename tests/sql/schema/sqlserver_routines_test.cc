/*
 * Checks the routines and triggers that the SQL Server builder puts into a model under the four
 * combinations of its two flags. A typical test builds a fresh model and compares names, order,
 * parameters or text with a table written here or with the .sql source files. No server is
 * involved: the SQL is examined as text, so rules about transactions and safeguards are checked by
 * searching for patterns. The encoding functions are replayed in C++ from the REPLACE pairs found
 * in their text. The failure test arms a fault that lives outside the model and has to be cleared
 * between steps.
 */
#include "schema/sqlserver_routines.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "schema/embedded_texts.h"
#include "schema/sqlserver_schema.h"

namespace kvadoio {
namespace {

// The two flags are independent, which gives four variants. A new flag would double them, and the
// loops and tables below name the variants one by one.
constexpr uint32_t kPlain = 0;
constexpr uint32_t kOpt = kSchemaOptimised;
constexpr uint32_t kWs = kSchemaWorkspaces;
constexpr uint32_t kBoth = kSchemaOptimised | kSchemaWorkspaces;

SchemaModelPtr Build(uint32_t flags) {
  // Starts at -1 so that a builder which forgets to set the result fails the check below.
  int32_t rc = -1;
  SchemaModelPtr schema = BuildSqlServerSchema(&rc, flags);
  EXPECT_EQ(rc, 0);
  return schema;
}

// Gives the first routine of that name, or null. The pointer leads into the model, so the model
// has to outlive it.
const SchemaRoutine* FindRoutine(const SchemaModel& schema, const std::string& name) {
  for (const auto& r : schema.routines) {
    if (r->name == name) return r.get();
  }
  return nullptr;
}

std::vector<std::string> RoutineNames(const SchemaModel& schema) {
  std::vector<std::string> names;
  for (const auto& r : schema.routines) names.push_back(r->name);
  return names;
}

// Writes a list as one string that can be compared whole, for example "@x int, @y varchar(10)".
// OUTPUT is added for the Out direction alone, and a routine without parameters gives an empty
// string.
std::string Describe(const std::vector<SchemaParameter>& params) {
  std::string out;
  for (const SchemaParameter& p : params) {
    if (!out.empty()) out += ", ";
    out += p.name + " " + p.type + (p.direction == SchemaParameter::Out ? " OUTPUT" : "");
  }
  return out;
}

// The parameters as the library's callers bind them (name, type, order),
// in the schema's spelling wherever the two spell a name differently.
struct CallerCase {
  // The same routine may need one row per variant, because workspaces can change its signature.
  uint32_t flags;
  const char* routine;
  const char* parameters;
};

// The order matters as much as the names. With workspaces LockEntityById takes @pWID in second
// place, which shifts @pLock and what follows by one, while GetNextId is the same in the plain and
// the combined variant. A change of signature in a .sql file needs the matching change here and in
// the code that binds it.
constexpr CallerCase kCallers[] = {
    // Entity existence and row lock.
    {kPlain, "EntityExistsById", "@paramID int, @paramExists int OUTPUT"},
    {kWs, "EntityExistsById", "@paramID int, @paramWID int, @paramExists int OUTPUT"},
    {kPlain, "LockEntityById", "@pId int, @pLock int, @pAudit varchar(7), @pRt int OUTPUT"},
    {kWs, "LockEntityById", "@pId int, @pWID int, @pLock int, @pAudit varchar(7), @pRt int OUTPUT"},
    // Identities.
    {kPlain, "GetNextId", "@pGroupId int, @pItems int, @pNextId int OUTPUT"},
    {kBoth, "GetNextId", "@pGroupId int, @pItems int, @pNextId int OUTPUT"},
    // Stored files.
    {kPlain, "GetFileSize", "@FileName nvarchar(255), @FileSize int OUTPUT, @FileDate datetime OUTPUT"},
    {kWs, "GetFileSize", "@FileName nvarchar(255), @Wid int, @FileSize int OUTPUT, @FileDate datetime OUTPUT"},
    // History: the workspace id is always sent, 0 without workspaces.
    {kPlain, "GetHistoryLoggingStatus", "@LogHistoryEntity bit OUTPUT, @LogHistoryFiles bit OUTPUT"},
    {kPlain, "LogEntityHistoryUpdate",
     "@EID int, @KVVersion nvarchar(15), @IONum int, @Activity nchar(2), @HistoryOn bit, @inCRID nvarchar(40), "
     "@inChangeAudit nvarchar(7), @inWID int"},
    {kWs, "LogEntityHistoryUpdate",
     "@EID int, @KVVersion nvarchar(15), @IONum int, @Activity nchar(2), @HistoryOn bit, @inCRID nvarchar(40), "
     "@inChangeAudit nvarchar(7), @inWID int"},
    {kPlain, "LogFilesHistoryUpdate",
     "@FName nvarchar(255), @KVVersion nvarchar(15), @IONum int, @Activity nchar(2), @Audit nvarchar(7), "
     "@HistoryOn bit, @inCRID nvarchar(40), @inWID int"},
    {kWs, "LogFilesHistoryUpdate",
     "@FName nvarchar(255), @KVVersion nvarchar(15), @IONum int, @Activity nchar(2), @Audit nvarchar(7), "
     "@HistoryOn bit, @inCRID nvarchar(40), @inWID int"},
    // Entity and relationship deletes.
    {kPlain, "DeleteById", "@pId int"},
    {kWs, "DeleteById", "@pId int, @pWID int"},
    {kWs, "DeleteByIds", "@pIds varchar(max), @pWID int"},
    {kWs, "DeleteRelation", "@pID1 int, @pID2 int, @pRel int, @pWID int"},
    {kWs, "DeleteRelations", "@pRels varchar(max), @pWID int"},
    // Workspaces.
    {kWs, "KVSP_WorkspacesCreate",
     "@pParentWID int, @pChildWSName nvarchar(80), @pCreatedBy nvarchar(80), @pDescription nvarchar(2000), "
     "@pRetID int OUTPUT, @pRetError int OUTPUT"},
    {kWs, "KVSF_WorkspacesRetrieveViewNames", "@pWID int"},
    {kWs, "KVSF_WorkspacesPathAsTable", "@inID int"},
    {kWs, "KVSF_WorkspacesRetrieveTree", "@pParentWID int"},
    {kWs, "KVSF_WorkspaceIsReadOnly", "@pWID int"},
    // The optimised-schema switch.
    {kOpt, "SP_KV_ConvPropsXMLToNonXML", ""},
};

TEST(SqlServerRoutines, ParametersAreThoseTheCallersBind) {
  for (const CallerCase& c : kCallers) {
    SCOPED_TRACE(std::string(c.routine) + " flags " + std::to_string(c.flags));
    SchemaModelPtr schema = Build(c.flags);
    const SchemaRoutine* r = FindRoutine(*schema, c.routine);
    // A missing routine ends the whole test, since the next line reads through the pointer.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Describe(r->parameters), c.parameters);
  }
}

TEST(SqlServerRoutines, ParameterDeclarationsAreRead) {
  struct Case {
    const char* text;
    bool isFunction;
    const char* expected;
  };
  // The first text holds the hard cases together: the comma inside decimal(10, 2) must not split
  // the parameter, default values are dropped, and both OUT and OUTPUT mark the direction. The
  // others cover a procedure and a function without parameters, and a list inside parentheses.
  const Case cases[] = {
      {"CREATE PROCEDURE P\n  @a bit = 0 OUTPUT,\n  @b decimal(10, 2) = NULL,\n  @c nvarchar(max) OUT\nAS\nBEGIN\nEND\n",
       false, "@a bit OUTPUT, @b decimal(10, 2), @c nvarchar(max) OUTPUT"},
      {"CREATE PROCEDURE P\nAS\nBEGIN\nEND\n", false, ""},
      {"CREATE FUNCTION F (@x int, @y varchar(10))\nRETURNS int\nAS\nBEGIN\n  RETURN 1;\nEND\n", true,
       "@x int, @y varchar(10)"},
      {"CREATE FUNCTION F ()\nRETURNS int\n", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Describe(SqlServerRoutineParameters(c.text, c.isFunction ? "F" : "P", c.isFunction)), c.expected);
  }
  // A procedure whose AS never comes, or a function whose parenthesis stays open, throws.
  // Returning the parameters read so far would hide a damaged text.
  EXPECT_THROW(SqlServerRoutineParameters("CREATE PROCEDURE P @a int", "P", false), std::logic_error);
  EXPECT_THROW(SqlServerRoutineParameters("CREATE FUNCTION F (@a int", "F", true), std::logic_error);
}

TEST(SqlServerRoutines, EachVariantHasItsRoutinesInCreationOrder) {
  struct Case {
    uint32_t flags;
    size_t count;
    std::map<size_t, const char*> at;  // position -> name
  };
  // The optimised schema adds 26 routines to the plain 12, and workspaces add 23. Together that
  // makes 60 and not 61, because SF_KV_XML_Encode_nVarChar belongs to both additions and is
  // created once. Adding a routine changes the count and moves the positions after it in every
  // variant that has it.
  const Case cases[] = {
      {kPlain, 12, {{0, "EntityExistsById"}, {1, "LockEntityById"}, {10, "PurgeHistory"}, {11, "DeleteById"}}},
      {kOpt, 38,
       {{10, "PurgeHistory"}, {11, "SF_KV_XML_Encode_nVarChar"}, {12, "SP_KV_AddToRoleAccessTable"},
        {36, "SF_KV_RemoveRdWrtePermissions"}, {37, "DeleteById"}}},
      {kWs, 35,
       {{1, "KVSP_WorkspacesInsertEntityInto"}, {12, "SF_KV_XML_Encode_nVarChar"}, {13, "DeleteById"},
        {34, "KVSF_WorkspacesEnabledEncy"}}},
      {kBoth, 60,
       {{0, "EntityExistsById"}, {12, "SF_KV_XML_Encode_nVarChar"}, {13, "SP_KV_AddToRoleAccessTable"},
        {37, "SF_KV_RemoveRdWrtePermissions"}, {38, "DeleteById"}, {43, "KVSP_WorkspacesCreate"},
        {54, "KVSP_RaiseError"}, {59, "KVSF_WorkspacesEnabledEncy"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    SchemaModelPtr schema = Build(c.flags);
    std::vector<std::string> names = RoutineNames(*schema);
    ASSERT_EQ(names.size(), c.count);
    for (const auto& [pos, name] : c.at) EXPECT_EQ(names[pos], name) << "position " << pos;
    // A set drops repeats, so equal sizes mean unique names. FindRoutine relies on this, as it
    // would return just the first of two.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a name twice";
  }
  // Every variant's list keeps the order of the full list.
  SchemaModelPtr all = Build(kBoth);
  std::vector<std::string> full = RoutineNames(*all);
  for (uint32_t flags : {kPlain, kOpt, kWs}) {
    SchemaModelPtr schema = Build(flags);
    // The position moves forward only. A name that stands earlier in the full list is therefore
    // not found again, the search runs to the end and the check fails, as it then does for the
    // names that follow.
    size_t at = 0;
    for (const std::string& name : RoutineNames(*schema)) {
      while (at < full.size() && full[at] != name) ++at;
      EXPECT_LT(at, full.size()) << name << " out of order in flags " << flags;
    }
  }
}

// The folder comes from a macro that the build has to define. Binary mode keeps line ends as
// stored, and a file that cannot be opened gives an empty string, which then fails the comparison
// with the model's text.
std::string ReadSourceFile(const std::string& name) {
  std::ifstream in(std::string(KV_SQLSERVER_TEXT_DIR) + "/" + name + ".sql", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Which file a routine or trigger text of the model came from.
std::string SourceName(const std::string& name, uint32_t flags) {
  // A text with the .workspaces suffix replaces the common one if the flag is set and such a text
  // exists. Otherwise both kinds of schema share one file.
  if ((flags & kSchemaWorkspaces) != 0 && FindSqlServerText(name + ".workspaces") != nullptr) {
    return name + ".workspaces";
  }
  return name;
}

TEST(SqlServerRoutines, TextsAreTheFilesAndDeclareTheirKind) {
  // Collects sources over all four variants, since a text may be used in just one of them. The
  // last loop needs the complete set.
  std::set<std::string> used;
  for (uint32_t flags : {kPlain, kOpt, kWs, kBoth}) {
    SchemaModelPtr schema = Build(flags);
    for (const auto& r : schema->routines) {
      SCOPED_TRACE(r->name + " flags " + std::to_string(flags));
      const std::string source = SourceName(r->name, flags);
      used.insert(source);
      EXPECT_EQ(r->text, ReadSourceFile(source));
      const std::string head = r->isFunction ? "CREATE FUNCTION " : "CREATE PROCEDURE ";
      // The search is limited to offset 0, so the CREATE statement must open the text, without
      // even a comment ahead of it. A function name is followed by a blank and its parenthesis, a
      // procedure name by the line end.
      EXPECT_EQ(r->text.rfind(head + r->name + (r->isFunction ? " (" : "\n"), 0), 0u);
      EXPECT_EQ(r->text.find('\r'), std::string::npos);
      // Ties the flag to the text: a line that starts with RETURNS and a table variable has to go
      // with returnsTable, and a text without one must leave it 0.
      EXPECT_EQ(r->returnsTable != 0, r->text.find("\nRETURNS @") != std::string::npos);
      // SQL Server does not accept SET NOCOUNT inside a function, so the rule covers procedures,
      // with SaveAuditSettings as the one exception.
      if (!r->isFunction && r->name != "SaveAuditSettings") {
        EXPECT_NE(r->text.find("SET NOCOUNT ON;"), std::string::npos);
      }
      EXPECT_EQ(r->grantTemplates.empty(), r->name != "KVSP_WorkspacesCreate");
    }
    for (const auto& t : schema->tables) {
      for (const auto& trig : t->triggers) {
        SCOPED_TRACE(trig->name + " flags " + std::to_string(flags));
        const std::string source = SourceName(trig->name, flags);
        used.insert(source);
        EXPECT_EQ(trig->tableName, t->name);
        // The files hold LF line ends, but the KVNORVAInt_ triggers carry CR LF in the model.
        // Their copy is brought back to LF before the comparison, while the other triggers must
        // match as they are.
        std::string lf = trig->text;
        const bool norva = trig->name.rfind("KVNORVAInt_", 0) == 0;
        if (norva) lf = std::regex_replace(lf, std::regex("\r\n"), "\n");
        EXPECT_EQ(lf, ReadSourceFile(source));
        // The link-counter triggers end their lines in CR LF, the others in LF alone.
        EXPECT_EQ(std::regex_search(trig->text, std::regex("[^\r]\n")), !norva);
        // The blank after the table name keeps a longer table name with the same beginning from
        // passing.
        EXPECT_NE(trig->text.find(trig->name + " ON " + t->name + " "), std::string::npos);
      }
    }
  }
  // No text file lies unused.
  for (size_t i = 0; i < kSqlServerTextsCount; ++i) EXPECT_TRUE(used.count(kSqlServerTexts[i].name)) << kSqlServerTexts[i].name;
}

TEST(SqlServerRoutines, KVSPWorkspacesCreateCarriesItsGrants) {
  SchemaModelPtr schema = Build(kWs);
  const SchemaRoutine* r = FindRoutine(*schema, "KVSP_WorkspacesCreate");
  ASSERT_NE(r, nullptr);
  // The %s stays unfilled in the model. The comparison is exact, so the blank at the end of the
  // second template counts as well.
  EXPECT_EQ(r->grantTemplates, (std::vector<std::string>{"GRANT CREATE VIEW TO %s", "GRANT ALTER ON SCHEMA::dbo TO %s ",
                                                         "sp_addrolemember db_securityadmin, %s"}));
}

TEST(SqlServerRoutines, TriggersHangOnTheirTablesPerVariant) {
  struct Case {
    uint32_t flags;
    const char* relationship;
    const char* entity;
  };
  // Names are joined with a blank in the order of the table's list, so moving a trigger fails as
  // much as losing one. EntityWriteCheck comes after the three XML triggers when both flags are
  // set.
  const Case cases[] = {
      {kPlain, "KVNORVAInt_RelationDELETE KVNORVAInt_RelationINSERT", ""},
      {kOpt, "KVNORVAInt_RelationDELETE KVNORVAInt_RelationINSERT",
       "updatepropertiesxml insertpropertiesxml deletepropertiesxml"},
      {kWs, "KVNORVAInt_RelationDELETE KVNORVAInt_RelationINSERT RelationshipWriteCheck", "EntityWriteCheck"},
      {kBoth, "KVNORVAInt_RelationDELETE KVNORVAInt_RelationINSERT RelationshipWriteCheck",
       "updatepropertiesxml insertpropertiesxml deletepropertiesxml EntityWriteCheck"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    SchemaModelPtr schema = Build(c.flags);
    std::map<std::string, std::string> onTable;
    for (const auto& t : schema->tables) {
      for (const auto& trig : t->triggers) {
        std::string& list = onTable[t->name];
        list += (list.empty() ? "" : " ") + trig->name;
      }
    }
    EXPECT_EQ(onTable["Relationship"], c.relationship);
    EXPECT_EQ(onTable["Entity"], c.entity);
    // Reading a map with [] creates a missing entry. In the plain variant Entity has no triggers
    // and gets its empty entry from the line above, so the size is 2 there too. This check has to
    // stay after those two reads.
    EXPECT_EQ(onTable.size(), 2u) << "triggers on another table";
  }
}

// A routine that begins a transaction works inside its own savepoint: it rolls
// back only to that savepoint, or the whole transaction only when it began it.
TEST(SqlServerRoutines, RoutinesNeverEndTheCallersTransaction) {
  // The group catches whatever stands between the keyword and the semicolon: a savepoint name, or
  // nothing when the whole transaction is rolled back.
  const std::regex rollback("ROLLBACK TRANSACTION([^;\n]*);");
  int transactional = 0;
  SchemaModelPtr plain = Build(kPlain);
  SchemaModelPtr both = Build(kBoth);
  // Holds pointers into both models, which stay alive until the end of the test. A routine found
  // in both variants is examined and counted twice, because its text may differ between them.
  std::vector<const SchemaRoutine*> routines;
  for (const auto& r : plain->routines) routines.push_back(r.get());
  for (const auto& r : both->routines) routines.push_back(r.get());
  for (const SchemaRoutine* r : routines) {
    const std::string& text = r->text;
    if (text.find("BEGIN TRANSACTION") == std::string::npos) continue;
    SCOPED_TRACE(r->name);
    ++transactional;
    EXPECT_NE(text.find("SAVE TRANSACTION "), std::string::npos);
    // In SQL Server the value 1 means that the transaction can still be committed. A rollback to a
    // savepoint works only in that state, as a doomed transaction can only be rolled back as a
    // whole.
    EXPECT_NE(text.find("XACT_STATE() = 1"), std::string::npos);
    EXPECT_NE(text.find("BEGIN CATCH"), std::string::npos);
    for (std::sregex_iterator it(text.begin(), text.end(), rollback), end; it != end; ++it) {
      const std::string target = (*it)[1];
      if (!target.empty()) continue;  // to the savepoint
      // The condition stands on the line before, or on the rollback's own line.
      const size_t lineStart = text.rfind('\n', it->position());
      const size_t before = text.rfind('\n', lineStart - 1) + 1;
      // Takes the previous line and the start of this one, up to the rollback. For "IF @TranCount
      // = 0" followed by an indented "ROLLBACK TRANSACTION;" the guard is that IF line plus the
      // indent. A condition placed two lines above would not be seen.
      const std::string guard = text.substr(before, it->position() - before);
      EXPECT_NE(guard.find("@TranCount = 0"), std::string::npos) << "a whole rollback it may not own: " << guard;
    }
    // A failure is raised to the caller, never swallowed into a code alone.
    EXPECT_TRUE(text.find("THROW;") != std::string::npos || text.find("EXEC KVSP_RaiseError") != std::string::npos);
  }
  // Without this floor the test would pass with nothing checked if the search text stopped
  // matching.
  EXPECT_GE(transactional, 20);
}

// The REPLACE pairs of an encoding function, in the order they are applied.
std::vector<std::pair<std::string, std::string>> ReplacePairs(const std::string& text) {
  // Expects one pair per line, ending in a closing parenthesis, such as "N'<', N'&lt;'),". Groups
  // 1 and 3 are the whole tokens, and groups 2 and 4 hold the digits if a token is an NCHAR call.
  // A pair split over two lines would be missed, which the size checks in the test below would
  // show.
  const std::regex pair(R"(^\s*(N'(?:[^']|'')*'|NCHAR\((\d+)\)),\s*(N'(?:[^']|'')*'|NCHAR\((\d+)\))\),?)");
  // Turns a SQL token into its characters. NCHAR(13) becomes a carriage return. For N'''' the cut
  // takes off the N and the outer quotes, and the two quotes left become one.
  auto literal = [](const std::string& token, const std::string& code) {
    if (!code.empty()) return std::string(1, static_cast<char>(std::stoi(code)));
    return std::regex_replace(token.substr(2, token.size() - 3), std::regex("''"), "'");
  };
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, pair)) out.emplace_back(literal(m[1], m[2]), literal(m[3], m[4]));
  }
  return out;
}

std::string Apply(std::string s, const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& [from, to] : pairs) {
    // Continues after the inserted text, as REPLACE does. Searching it again would never finish
    // for "&" turned into "&amp;", which contains what is being looked for.
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  }
  return s;
}

TEST(SqlServerRoutines, XmlDecodeUndoesTheEncoder) {
  SchemaModelPtr schema = Build(kOpt);
  const auto encode = ReplacePairs(FindRoutine(*schema, "SF_KV_XML_Encode_nVarChar")->text);
  const auto decode = ReplacePairs(FindRoutine(*schema, "SF_KV_XML_Decode_nVarChar")->text);
  // The encoder changes 11 characters. The decoder has four pairs more, matching the four other
  // spellings of carriage return and line feed tested at the end.
  ASSERT_EQ(encode.size(), 11u);
  ASSERT_EQ(decode.size(), 15u);
  // Shows that order matters when encoding. The ampersand must go first and the number sign before
  // the slash and the line ends, or the & and # of entities already inserted would be encoded
  // again.
  EXPECT_EQ(Apply("a&b\"c'd<e>f#g/h\x06\x05\r\n", encode),
            "a&amp;b&quot;c&apos;d&lt;e&gt;f&#35;g&#47;h[06][05]&#x0d;&#x0a;");
  // Several samples already look encoded. "a&#47;b" becomes "a&amp;&#35;47;b", and decoding has to
  // give back the original text and not "a/b".
  const std::string samples[] = {"a&b<c>", "it's \"quoted\"", "&lt; stays text", "&amp;apos;", "#/\r\n\x06\x05",
                                 "&apos;", "a&#47;b"};
  for (const std::string& s : samples) EXPECT_EQ(Apply(Apply(s, encode), decode), s) << s;
  // The ampersand has to be decoded last. Decoded first, this text would turn into "&lt;" and then
  // wrongly into "<".
  EXPECT_EQ(Apply("&amp;lt;", decode), "&lt;");
  EXPECT_EQ(Apply("&#xD;&#xA;&#x0D;&#x0A;", decode), "\r\n\r\n");
}

// Decisions that the texts must keep; each is a fault of the plain reading.
TEST(SqlServerRoutines, TextsKeepTheirSafeguards) {
  struct Case {
    uint32_t flags;
    const char* name;
    const char* present;
    const char* absent;
  };
  const Case cases[] = {
      // The file name reaches the dynamic query as a parameter, not as text.
      {kWs, "GetFileSize", "@Name = @FileName", "REPLACE(@FileName"},
      // Only digits and commas reach the view's type lists.
      {kOpt, "SP_KV_CreateKVView", "LIKE N'%[^0-9,]%'", "@Name + N'"},
      // With workspace 0 a failure is raised, after its own work is undone.
      {kWs, "DeleteById", "ROLLBACK TRANSACTION DeleteByIdSavePoint;", "IF @pWID = 0\n    RETURN"},
      // A lock another user holds is a refusal, reported as a code.
      {kWs, "LockEntityById", "ERROR_NUMBER() = 1222", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SchemaModelPtr schema = Build(c.flags);
    const SchemaRoutine* r = FindRoutine(*schema, c.name);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->text.find(c.present), std::string::npos);
    // An empty entry means that there is nothing to forbid. Searching for an empty string would
    // succeed at offset 0 and fail the check.
    if (*c.absent) {
      EXPECT_EQ(r->text.find(c.absent), std::string::npos);
    }
  }
  // The link counters change once per entity of a statement, by its count of rows.
  SchemaModelPtr schema = Build(kPlain);
  // The plain variant has just the two link-counter triggers, so the loop needs no filter. Other
  // variants would bring in triggers that are not counters.
  for (const auto& t : schema->tables) {
    for (const auto& trig : t->triggers) {
      SCOPED_TRACE(trig->name);
      EXPECT_NE(trig->text.find("GROUP BY ID1) AS"), std::string::npos);
      EXPECT_NE(trig->text.find("SUM(CASE WHEN Relation = 138"), std::string::npos);
    }
  }
}

TEST(SqlServerRoutines, AFailedRecordStopsTheBuilderWithWhatItAppended) {
  SchemaModelPtr schema = NewSchemaModel();
  schema_testing::FailSchemaRecord("GetNextId");
  // Called directly, the builder reports -1 and leaves the two routines that come before GetNextId
  // in the caller's model.
  EXPECT_EQ(AddSqlServerRoutines(schema.get(), kPlain), -1);
  schema_testing::FailSchemaRecord("");
  EXPECT_EQ(RoutineNames(*schema), (std::vector<std::string>{"EntityExistsById", "LockEntityById"}));

  int32_t rc = 0;
  schema_testing::FailSchemaRecord("KVNORVAInt_RelationINSERT");
  // The full build behaves differently: it returns null instead of a partial model, and rc names
  // the step that failed. It starts at 0 here so that the value checked must come from the call.
  EXPECT_EQ(BuildSqlServerSchema(&rc, kPlain), nullptr);
  schema_testing::FailSchemaRecord("");
  EXPECT_EQ(rc, kBuildTriggers);
}

}  // namespace
}  // namespace kvadoio
