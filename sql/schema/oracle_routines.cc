// The stored routines of an Oracle encyclopedia. Their texts are the files
// under oracle/, one per routine, built into the library; a routine whose
// workspace form differs has a second file "<name>.workspaces". A file holds
// the whole CREATE statement, so that it reads as a script of its own; the
// model keeps the text without its leading "CREATE " and with CR LF line ends,
// and the renderer puts "CREATE " back.
//
// No routine commits or rolls back a transaction it did not begin: a writer
// works inside its own savepoint, undoes only its own work on a failure and
// raises the error or reports its code. The statements that make or drop the
// workspace views, which the server commits, run on autonomous transactions
// of their own.
#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>

#include "schema/embedded_texts.h"
#include "schema/oracle_routines.h"
#include "schema/table_spec.h"

namespace kvadoio {
namespace {

struct RoutineSpec {
  const char* name;
  bool isFunction;
  Variant variant;
  bool ownWorkspaceText;  // a second text with workspaces
};

constexpr Variant A = Variant::Always;
constexpr Variant WS = Variant::Workspaces;

// In creation order: a routine comes after the routines and types it uses.
constexpr RoutineSpec kRoutines[] = {
    {"KVSF_WORKSPACESENABLEDENCY", true, WS, false},
    {"KVSP_WSENTITYIDEXISTSIN", true, WS, false},
    {"SF_KV_XML_ENCODE_NVARCHAR", true, WS, false},
    {"KVSF_WORKSPACESRETRIEVETREE", true, WS, false},
    {"KVSF_WSRETRIEVETREEINNER", true, WS, false},
    {"KVSF_WSRETRIEVEVIEWNAMES", true, WS, false},
    {"KVSF_WORKSPACESPATHASTABLE", true, WS, false},
    {"KVSP_WORKSPACESCREATE", false, WS, false},
    {"DELETEBYIDS", false, WS, false},
    {"DELETERELATIONS", false, WS, false},
    {"DELETERELATION", false, WS, false},
    {"KVSP_WSINSERTENTITYINTO", false, WS, false},
    {"KVSP_CHECKEDOUTCOUNT", false, WS, false},
    {"KVSP_LOCKEDCOUNT", false, WS, false},
    {"KVSP_RAISEERROR", false, WS, false},
    {"KVSP_WORKSPACESBASELINE", false, WS, false},
    {"KVSP_WORKSPACESDELETE", false, WS, false},
    {"KVSP_WORKSPACESDESCRIPTION", false, WS, false},
    {"KVSP_WORKSPACESRENAME", false, WS, false},
    {"KVSP_WORKSPACESUNLOCKALL", false, WS, false},
    {"KVSF_WORKSPACEISREADONLY", true, WS, false},
    {"KVSP_WORKSPACESINSERTFILEINTO", false, WS, false},
    {"KVSP_WORKSPACESDELETEFILE", false, WS, false},
    {"ENTITYEXISTSBYID", false, A, true},
    {"LOCKENTITYBYID", false, A, true},
    {"GETNEXTID", false, A, false},
    {"GETFILESIZE", false, A, true},
    {"GETHISTORYLOGGINGSTATUS", false, A, false},
    {"SAVEAUDITSETTINGS", false, A, false},
    {"SAVECHANGECONFIG", false, A, false},
    {"CREATESNAPSHOT", false, A, true},
    {"LOGFILESHISTORYUPDATE", false, A, true},
    {"LOGENTITYHISTORYUPDATE", false, A, true},
    {"PURGEHISTORY", false, A, true},
    {"DELETEBYID", false, A, true},
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The next word of s, which is then advanced past it.
std::string_view NextWord(std::string_view& s) {
  s = Trim(s);
  size_t end = 0;
  while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
  std::string_view word = s.substr(0, end);
  s.remove_prefix(end);
  return word;
}

// "name [IN | OUT | IN OUT] type [:= default | DEFAULT default]"
SchemaParameter ParseParameter(std::string_view item) {
  SchemaParameter p;
  std::string_view rest = item;
  p.name = std::string(NextWord(rest));
  std::string_view save = rest;
  std::string word = Upper(NextWord(rest));
  if (word == "IN") {
    save = rest;
    if (Upper(NextWord(rest)) == "OUT") {
      p.direction = SchemaParameter::InOut;
    } else {
      rest = save;
    }
  } else if (word == "OUT") {
    p.direction = SchemaParameter::Out;
  } else {
    rest = save;
  }
  rest = Trim(rest);
  size_t end = rest.find(":=");
  const std::string upper = Upper(rest);
  if (size_t d = upper.find(" DEFAULT "); d != std::string::npos && d < end) end = d;
  p.type = std::string(Trim(rest.substr(0, end)));
  return p;
}

}  // namespace

// The declared parameters: the parenthesised list after the routine's name,
// or none when the name is followed by RETURN, AS or IS.
std::vector<SchemaParameter> OracleRoutineParameters(const std::string& text, const std::string& name) {
  size_t at = Upper(text).find(" " + Upper(name));
  if (at == std::string::npos) throw std::logic_error("routine text without its name " + name);
  at += 1 + name.size();
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  std::vector<SchemaParameter> out;
  if (at >= text.size() || text[at] != '(') return out;
  int depth = 0;
  size_t start = at + 1;
  for (size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if ((c == ',' && depth == 1) || (c == ')' && depth == 0)) {
      std::string_view item = Trim(std::string_view(text).substr(start, i - start));
      if (!item.empty()) out.push_back(ParseParameter(item));
      start = i + 1;
      if (depth == 0) return out;
    }
  }
  throw std::logic_error("routine text without a closed parameter list " + name);
}

int AddOracleRoutines(SchemaModel* schema, uint32_t flags) {
  try {
    for (const RoutineSpec& spec : kRoutines) {
      if (!InVariant(spec.variant, flags)) continue;
      SchemaRoutine* r = AddSchemaRoutine(schema->routines, spec.name);
      std::string key = spec.name;
      if (spec.ownWorkspaceText && (flags & kSchemaWorkspaces) != 0) key += ".workspaces";
      const char* file = FindOracleText(key);
      if (file == nullptr) throw std::logic_error("no routine text " + key);
      std::string_view body = file;
      constexpr std::string_view kCreate = "CREATE ";
      if (body.substr(0, kCreate.size()) != kCreate) throw std::logic_error("routine text not a CREATE " + key);
      body.remove_prefix(kCreate.size());
      while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
      for (char c : body) {
        if (c == '\n') r->text += '\r';
        r->text += c;
      }
      r->isFunction = spec.isFunction ? 1 : 0;
      r->parameters = OracleRoutineParameters(r->text, r->name);
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

const char* FindOracleText(std::string_view name) {
  return FindEmbeddedText(kOracleTexts, kOracleTextsCount, name);
}

}  // namespace kvadoio
