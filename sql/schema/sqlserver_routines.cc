// The stored routines and triggers of a SQL Server encyclopedia. Their texts
// are the files under sqlserver/, one per routine, built into the library; a
// routine whose workspace form differs has a second file "<name>.workspaces".
// The texts need SQL Server 2012 or later (THROW).
//
// No routine commits or rolls back a transaction it did not begin: each works
// inside its own savepoint, undoes only its own work on a failure and raises
// the error, so the library's transaction across an encyclopedia lock stays
// open and whole.
#include "schema/sqlserver_routines.h"

#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "schema/embedded_texts.h"
#include "schema/sqlserver_schema.h"

namespace kvadoio {
namespace {

enum class Presence : uint8_t { Always, Workspaces, Optimised, OptimisedOrWorkspaces };
enum class Kind : uint8_t { Procedure, Function, TableFunction };

struct RoutineSpec {
  const char* name;
  Kind kind;
  Presence presence;
  bool ownWorkspaceText;  // a second text with workspaces
};

constexpr Kind P = Kind::Procedure;
constexpr Kind F = Kind::Function;
constexpr Kind TF = Kind::TableFunction;
constexpr Presence ALWAYS = Presence::Always;
constexpr Presence WS = Presence::Workspaces;
constexpr Presence OPT = Presence::Optimised;

// In creation order: a routine comes after the functions its text uses.
constexpr RoutineSpec kRoutines[] = {
    {"EntityExistsById", P, ALWAYS, true},
    {"KVSP_WorkspacesInsertEntityInto", P, WS, false},
    {"LockEntityById", P, ALWAYS, true},
    {"GetNextId", P, ALWAYS, false},
    {"GetFileSize", P, ALWAYS, true},
    {"GetHistoryLoggingStatus", P, ALWAYS, false},
    {"SaveAuditSettings", P, ALWAYS, false},
    {"SAVECHANGECONFIG", P, ALWAYS, false},
    {"CreateSnapshot", P, ALWAYS, true},
    {"LogFilesHistoryUpdate", P, ALWAYS, true},
    {"LogEntityHistoryUpdate", P, ALWAYS, true},
    {"PurgeHistory", P, ALWAYS, true},
    {"SF_KV_XML_Encode_nVarChar", F, Presence::OptimisedOrWorkspaces, false},
    // The optimised schema's routines.
    {"SP_KV_AddToRoleAccessTable", P, OPT, false},
    {"SF_KV_XML_Decode_nVarChar", F, OPT, false},
    {"SF_KV_ConvertXMLToMemo", F, OPT, false},
    {"SP_KV_ConvPropsXMLToNonXML", P, OPT, false},
    {"SP_KV_AddPropertiesXMLColumn", P, OPT, false},
    {"SF_KV_GetUserViewName", F, OPT, false},
    {"SF_KV_GetMetaPropertyNames", TF, OPT, false},
    {"SF_KV_Annotation", F, OPT, false},
    {"SF_KV_CaseSensitiveCompare", F, OPT, false},
    {"SF_KV_CaseSensitiveLikeCompare", F, OPT, false},
    {"SF_KV_get_RelationName", F, OPT, false},
    {"SF_KV_REMOVECRLF", F, OPT, false},
    {"SF_KV_bottom", F, OPT, false},
    {"SF_KV_Connector", F, OPT, false},
    {"SF_KV_diagramTop", F, OPT, false},
    {"SF_KV_get_TypeName", F, OPT, false},
    {"SF_KV_LineCount", F, OPT, false},
    {"SF_KV_Reference", F, OPT, false},
    {"SF_KV_WordCount", F, OPT, false},
    {"SF_KV_ConvertMemoToXML", F, OPT, false},
    {"SF_KV_IsUserGroupMember", F, OPT, false},
    {"SF_KV_IsUsrGrpMemberRdOrWrite", F, OPT, false},
    {"SP_KV_CreateKVView", P, OPT, false},
    {"SF_KV_GetProperty", F, OPT, false},
    {"SF_KV_RemoveRdWrtePermissions", F, OPT, false},
    // Entity deletes and the workspace routines.
    {"DeleteById", P, ALWAYS, true},
    {"KVSP_WorkspacesRename", P, WS, false},
    {"DeleteByIds", P, WS, false},
    {"DeleteRelation", P, WS, false},
    {"DeleteRelations", P, WS, false},
    {"KVSP_WorkspacesCreate", P, WS, false},
    {"KVSF_WorkspacesRetrieveViewNames", TF, WS, false},
    {"KVSF_WorkspacesPathAsTable", TF, WS, false},
    {"KVSF_WSRetrieveTreeInner", F, WS, false},
    {"KVSF_WorkspacesRetrieveTree", F, WS, false},
    {"KVSP_CheckedOutCount", P, WS, false},
    {"KVSP_LockedCount", P, WS, false},
    {"KVSP_WorkspacesBaseline", P, WS, false},
    {"KVSP_WorkspacesDescription", P, WS, false},
    {"KVSP_WorkspacesDelete", P, WS, false},
    {"KVSP_WorkspacesUnlockAll", P, WS, false},
    {"KVSP_RaiseError", P, WS, false},
    {"KVSF_WorkspaceIsReadOnly", F, WS, false},
    {"KVSP_WorkspacesEntityIDExistsIn", TF, WS, false},
    {"KVSP_WorkspacesInsertFileInto", P, WS, false},
    {"KVSP_WorkspacesDeleteFile", P, WS, false},
    {"KVSF_WorkspacesEnabledEncy", F, WS, false},
};

// The upgrade runs these for the user it signs KVSP_WorkspacesCreate with, so
// that the procedure may create, drop and grant views.
constexpr const char* kWorkspacesCreateGrants[] = {
    "GRANT CREATE VIEW TO %s",
    "GRANT ALTER ON SCHEMA::dbo TO %s ",
    "sp_addrolemember db_securityadmin, %s",
};

struct TriggerSpec {
  const char* name;
  const char* table;
  Presence presence;
  bool ownWorkspaceText;
  bool crlf;  // lines end in CR LF instead of LF
};

// Per table in this order.
constexpr TriggerSpec kTriggers[] = {
    {"KVNORVAInt_RelationDELETE", "Relationship", ALWAYS, true, true},
    {"KVNORVAInt_RelationINSERT", "Relationship", ALWAYS, true, true},
    {"RelationshipWriteCheck", "Relationship", WS, false, false},
    {"updatepropertiesxml", "Entity", OPT, false, false},
    {"insertpropertiesxml", "Entity", OPT, false, false},
    {"deletepropertiesxml", "Entity", OPT, false, false},
    {"EntityWriteCheck", "Entity", WS, false, false},
};

bool Present(Presence presence, uint32_t flags) {
  const bool ws = (flags & kSchemaWorkspaces) != 0;
  const bool opt = (flags & kSchemaOptimised) != 0;
  switch (presence) {
    case Presence::Always: return true;
    case Presence::Workspaces: return ws;
    case Presence::Optimised: return opt;
    case Presence::OptimisedOrWorkspaces: return opt || ws;
  }
  return false;
}

std::string TextOf(const char* name, bool ownWorkspaceText, uint32_t flags) {
  std::string key = name;
  if (ownWorkspaceText && (flags & kSchemaWorkspaces) != 0) key += ".workspaces";
  const char* text = FindSqlServerText(key);
  if (text == nullptr) throw std::logic_error("no routine text " + key);
  return text;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// "@name type [= default] [OUTPUT]"
SchemaParameter ParseParameter(std::string_view item) {
  SchemaParameter p;
  item = Trim(item);
  size_t space = item.find_first_of(" \t\n");
  p.name = std::string(item.substr(0, space));
  std::string_view rest = space == std::string_view::npos ? std::string_view() : Trim(item.substr(space));
  size_t last = rest.find_last_of(" \t\n");
  std::string_view lastWord = last == std::string_view::npos ? rest : rest.substr(last + 1);
  if (EqualsNoCase(lastWord, "OUTPUT") || EqualsNoCase(lastWord, "OUT")) {
    p.direction = SchemaParameter::Out;
    rest = last == std::string_view::npos ? std::string_view() : Trim(rest.substr(0, last));
  }
  p.type = std::string(Trim(rest.substr(0, rest.find('='))));
  return p;
}

// Splits a declaration list at the commas outside parentheses.
std::vector<SchemaParameter> ParseParameterList(std::string_view list) {
  std::vector<SchemaParameter> out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i <= list.size(); ++i) {
    const char c = i < list.size() ? list[i] : ',';
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      if (!Trim(list.substr(start, i - start)).empty()) out.push_back(ParseParameter(list.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

// The declared parameters of a routine text: a procedure's list runs from its
// name to the line "AS", a function's is the parenthesised list after its name.
std::vector<SchemaParameter> SqlServerRoutineParameters(const std::string& text, const std::string& name,
                                                        bool isFunction) {
  // The name as a word of its own: after a blank, before a blank or "(".
  size_t at = 0;
  for (;; ++at) {
    at = text.find(name, at);
    if (at == std::string::npos) throw std::logic_error("routine text without its name " + name);
    const size_t end = at + name.size();
    if (at > 0 && text[at - 1] == ' ' && end < text.size() &&
        (std::isspace(static_cast<unsigned char>(text[end])) || text[end] == '(')) {
      break;
    }
  }
  at += name.size();
  if (isFunction) {
    const size_t open = text.find('(', at);
    int depth = 0;
    for (size_t i = open; open != std::string::npos && i < text.size(); ++i) {
      if (text[i] == '(') ++depth;
      if (text[i] == ')' && --depth == 0) return ParseParameterList(std::string_view(text).substr(open + 1, i - open - 1));
    }
    throw std::logic_error("function text without a closed parameter list " + name);
  }
  const size_t as = text.find("\nAS\n", at);
  if (as == std::string::npos) throw std::logic_error("procedure text without its AS line " + name);
  return ParseParameterList(std::string_view(text).substr(at, as - at));
}

int AddSqlServerRoutines(SchemaModel* schema, uint32_t flags) {
  try {
    for (const RoutineSpec& spec : kRoutines) {
      if (!Present(spec.presence, flags)) continue;
      SchemaRoutine* r = AddSchemaRoutine(schema->routines, spec.name);
      r->text = TextOf(spec.name, spec.ownWorkspaceText, flags);
      r->isFunction = spec.kind == Kind::Procedure ? 0 : 1;
      r->returnsTable = spec.kind == Kind::TableFunction ? 1 : 0;
      r->parameters = SqlServerRoutineParameters(r->text, r->name, r->isFunction != 0);
      if (std::strcmp(spec.name, "KVSP_WorkspacesCreate") == 0) {
        r->grantTemplates.assign(std::begin(kWorkspacesCreateGrants), std::end(kWorkspacesCreateGrants));
      }
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

int AddSqlServerTriggers(SchemaModel* schema, uint32_t flags) {
  try {
    for (const auto& table : schema->tables) {
      for (const TriggerSpec& spec : kTriggers) {
        if (table->name != spec.table || !Present(spec.presence, flags)) continue;
        SchemaTrigger* t = AddSchemaTrigger(table->triggers, spec.name);
        t->tableName = table->name;
        std::string text = TextOf(spec.name, spec.ownWorkspaceText, flags);
        if (spec.crlf) {
          std::string crlf;
          crlf.reserve(text.size() + text.size() / 16);
          for (char c : text) {
            if (c == '\n') crlf += '\r';
            crlf += c;
          }
          text.swap(crlf);
        }
        t->text = std::move(text);
      }
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

const char* FindSqlServerText(std::string_view name) {
  return FindEmbeddedText(kSqlServerTexts, kSqlServerTextsCount, name);
}

}  // namespace kvadoio
