// The ODBC provider, on unixODBC. Every ODBC call goes through check(), which
// turns the diagnostics into the connection's error list (with the password
// scrubbed out) and raises ProviderError. Texts travel as UTF-16 (the W
// functions); values are read with SQLGetData, long ones in pieces, and long
// values are written with SQLPutData in pieces.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <regex>

#include "kvado/connect_string.h"
#include "kvado/odbc.h"
#include "kvado/provider.h"
#include "kvappcore/kvdutils.h"

namespace kvado {
namespace {

// Every error record and ProviderError built by this provider carries this text as its source.
constexpr const char* kSource = "ODBC provider";
// Also the amount read_pieces() gains per call for text: its buffer is two bytes larger, so a full
// piece still leaves room for the UTF-16 terminator.
constexpr size_t kChunk = 32768;        // bytes per SQLGetData / SQLPutData piece
// Counted in bytes. Text checks compare characters with half of it, so a text goes over at 4001
// characters and a binary value at 8001 bytes.
constexpr size_t kLongValue = 8000;     // longer values are sent at execution in pieces

std::u16string wide(const std::string& s) { return kvcom::widen(s, CP_ACP); }
std::string narrow(const std::u16string& s) { return kvcom::narrow(s, CP_ACP); }
// The pointer reaches into the string itself, so the string must stay alive and unchanged until
// the ODBC call returns. The cast relies on unixODBC's SQLWCHAR being 16 bits wide, like char16_t.
SQLWCHAR* wp(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

std::string setting(const char* key, const char* def) {
  char buf[1024];
  KVDUtils_ReadSetting("ADO", key, def, buf, sizeof buf);
  return buf;
}

bool is_key(const std::string& k, const char* name) { return strcasecmp(k.c_str(), name) == 0; }

// One environment serves every session of the process and is not freed. The once flag is used up
// even when allocation fails, so from then on each caller gets the null handle, which open() turns
// into an error.
SQLHENV environment() {
  static std::once_flag once;
  static SQLHENV env = SQL_NULL_HENV;
  std::call_once(once, [] {
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) {
      env = SQL_NULL_HENV;
      return;
    }
    // The version must be set before a connection handle is allocated on the environment,
    // otherwise the driver manager refuses with a sequence error. ODBC 3 also decides which
    // SQLSTATEs and date type codes come back.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  });
  return env;
}

// Statement handle owned for one call.
struct Stmt {
  SQLHSTMT h = SQL_NULL_HSTMT;
  ~Stmt() {
    if (h != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
};

// The signed flag matters only for the 16, 32 and 64 bit integers; SQL_TINYINT comes out unsigned
// whatever the driver says. A type not listed becomes wide text, which matches read_value(), where
// such a column is read as UTF-16.
DataTypeEnum ado_type(SQLSMALLINT t, bool is_unsigned) {
  switch (t) {
    case SQL_CHAR: return adChar;
    case SQL_VARCHAR: return adVarChar;
    case SQL_LONGVARCHAR: return adLongVarChar;
    case SQL_WCHAR: return adWChar;
    case SQL_WVARCHAR: return adVarWChar;
    case SQL_WLONGVARCHAR: return adLongVarWChar;
    case SQL_SMALLINT: return is_unsigned ? adUnsignedSmallInt : adSmallInt;
    case SQL_INTEGER: return is_unsigned ? adUnsignedInt : adInteger;
    case SQL_BIGINT: return is_unsigned ? adUnsignedBigInt : adBigInt;
    case SQL_TINYINT: return adUnsignedTinyInt;
    case SQL_BIT: return adBoolean;
    case SQL_REAL: return adSingle;
    case SQL_FLOAT: case SQL_DOUBLE: return adDouble;
    case SQL_DECIMAL: case SQL_NUMERIC: return adNumeric;
    case SQL_TYPE_DATE: case SQL_DATE: return adDBDate;
    case SQL_TYPE_TIME: case SQL_TIME: return adDBTime;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: return adDBTimeStamp;
    case SQL_BINARY: return adBinary;
    case SQL_VARBINARY: return adVarBinary;
    case SQL_LONGVARBINARY: return adLongVarBinary;
    case SQL_GUID: return adGUID;
    case -150: return adVariant;        // SQL Server sql_variant
    case -152: return adLongVarWChar;   // SQL Server xml
    default: return adVarWChar;
  }
}

// The DBTYPE the schema rowsets report: string and byte types by their base
// type, with the fixed-length and long flags telling them apart.
long schema_type(SQLSMALLINT t, const std::string& type_name) {
  std::string tn = type_name;
  for (char& c : tn) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // The type name has to be looked at first: these columns arrive with a decimal type code, so the
  // switch below would report them as adNumeric.
  if (tn == "money" || tn == "smallmoney") return adCurrency;
  switch (t) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: return adChar;
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR: case -152: return adWChar;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return adBinary;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: return adDBTimeStamp;
    default: return ado_type(t, false);
  }
}

// Fixed length here means padded character and byte types only. Callers add numbers, dates and the
// like themselves, by testing that a type is neither text nor binary.
bool fixed_type(SQLSMALLINT t) { return t == SQL_CHAR || t == SQL_WCHAR || t == SQL_BINARY; }
bool long_type(SQLSMALLINT t) {
  return t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_LONGVARBINARY || t == -152;
}

// Names the provider itself puts into statement text (a table of adCmdTable,
// a stored procedure): dot-separated parts of letters, digits, _, $ and #, not
// starting with a digit, each part bare, in brackets or in double quotes. A
// procedure may carry a ";n" group number and a list of literal arguments
// ("sp_releaseapplock ('SingleThread', 'Session')"): quoted texts with their
// quotes doubled, numbers, NULL or parameter marks.
bool plain_name(const std::string& text, bool procedure) {
  static const std::string part =
      R"((?:[A-Za-z_][A-Za-z0-9_$#]*|\[[A-Za-z_][A-Za-z0-9_$#]*\]|"[A-Za-z_][A-Za-z0-9_$#]*"))";
  // Inside a quoted text a quote counts only when doubled, so 'it''s' is one literal, while a
  // single quote ends it and whatever follows must be a comma or the closing bracket.
  static const std::string literal = R"((?:N?'(?:[^']|'')*'|[-+]?[0-9]+(?:\.[0-9]+)?|NULL|\?))";
  // Each part is a whole alternative of bare, bracketed or double-quoted, so an opening bracket
  // without its closing one does not match.
  static const std::regex table("^" + part + R"((?:\.)" + part + ")*$");
  static const std::regex call("^" + part + R"((?:\.)" + part + R"()*(?:;[0-9]{1,5})?(?:\s*\(\s*)" + literal +
                                   R"((?:\s*,\s*)" + literal + R"()*\s*\))?\s*$)",
                               std::regex::icase);
  // This test has to come before the match, because a very long text could use up the stack inside
  // std::regex.
  if (text.size() > 1024) return false;  // the matcher recurses per character
  return std::regex_match(text, procedure ? call : table);
}

}  // namespace

namespace odbc {

namespace {
// Native error codes listed in a setting, separated by commas or blanks.
bool listed(const char* key, int32_t native) {
  std::string list = setting(key, "");
  for (char& c : list)
    if (c == ',' || c == ';') c = ' ';
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && list[i] == ' ') ++i;
    size_t e = list.find(' ', i);
    if (e == std::string::npos) e = list.size();
    // The piece is empty when the list ends in separators; then the index is at the end and the
    // loop stops.
    if (e > i) {
      char* end = nullptr;
      long v = strtol(list.c_str() + i, &end, 10);
      // The end pointer must land exactly on the separator or the end of the list, which is what
      // rejects pieces with trailing characters.
      if (end == list.c_str() + e && v == native) return true;
    }
    i = e;
  }
  return false;
}
}  // namespace

// The tests run from most to least specific and the first match wins: time-outs, then integrity
// errors, then errors in the statement. A native code listed as a time-out therefore beats a
// SQLSTATE of class 23. With no match the result is E_FAIL.
HRESULT hresult_for_sqlstate(const std::string& s, int32_t native) {
  // Time-outs and lock waits that a statement can be repeated after.
  static const char* const timeout_states[] = {"HYT00", "HYT01", "S1T00", "57014", "55P03"};
  for (const char* t : timeout_states)
    if (s == t) return DB_E_TIMEOUT;
  // Servers that say it only by their native code do so under a general
  // SQLSTATE; elsewhere the same number means something else (SQL Server's
  // 1205, a deadlock, comes as 40001).
  bool general = s.empty() || s == "HY000" || s == "S1000" || s == "HY008";
  // With SQLSTATE HY000, native 1205 gives DB_E_TIMEOUT; with 40001 the same number passes this
  // table by and, unless a setting lists it, ends as E_FAIL.
  static const int32_t timeout_natives[] = {1205, 3024, 1013, 54};  // MySQL and MariaDB; Oracle
  if (general)
    for (int32_t n : timeout_natives)
      if (native == n) return DB_E_TIMEOUT;
  // Zero means the driver gave no code of its own, so it is not looked up. The lookup reads the
  // setting each time, so a changed setting takes effect with the next error.
  if (native != 0 && listed("ODBCTimeoutErrors", native)) return DB_E_TIMEOUT;
  // Only the class, the first two characters, is compared: 23000 and 23505 both count as integrity
  // violations.
  if (s.compare(0, 2, "23") == 0) return DB_E_INTEGRITYVIOLATION;
  if (native != 0 && listed("ODBCIntegrityErrors", native)) return DB_E_INTEGRITYVIOLATION;
  // Class 37 is the ODBC 2 name for syntax errors, which ODBC 3 moved to class 42; both can still
  // come from drivers.
  if (s.compare(0, 2, "42") == 0 || s.compare(0, 2, "37") == 0) return DB_E_ERRORSINCOMMAND;
  return E_FAIL;
}

// The length is in characters. An adVarChar of 10 characters gives SQL_VARCHAR, or SQL_WVARCHAR
// when wide_text is set; at 4001 characters the long form of the same family is chosen. The value
// itself is bound as UTF-16 in either case, and the driver converts it.
short text_parameter_type(DataTypeEnum type, size_t length, bool wide_text) {
  bool narrow_type = !wide_text && (type == adChar || type == adVarChar || type == adLongVarChar);
  bool is_long = type == adLongVarChar || type == adLongVarWChar || length > kLongValue / 2;
  return narrow_type ? (is_long ? SQL_LONGVARCHAR : SQL_VARCHAR) : (is_long ? SQL_WLONGVARCHAR : SQL_WVARCHAR);
}

// Group number 1 is the default procedure of a group, so dropping ";1" names the same procedure.
// Other numbers stay in the text. The size test keeps a bare ";1" from becoming an empty name.
std::string procedure_name(const std::string& text) {
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ";1") == 0) return text.substr(0, text.size() - 2);
  return text;
}

// Builds the ODBC call escape with one mark per parameter. For "p" with three parameters, the
// first being the return value, the result is "{? = call p(?, ?)}"; with no parameters it is
// "{call p}", without brackets, which leaves literal arguments in the text intact.
std::string call_text(const std::string& text, size_t parameters, bool first_is_return) {
  std::string call = "{";
  size_t first = 0;
  if (first_is_return && parameters > 0) {
    call += "? = ";
    first = 1;
  }
  call += "call " + procedure_name(text);
  if (parameters > first) {
    call += "(";
    for (size_t i = first; i < parameters; ++i) call += i > first ? ", ?" : "?";
    call += ")";
  }
  return call + "}";
}

// There are two ways through. A string naming Driver, DSN or FileDSN is nearly ODBC already and is
// passed on item by item; any other must name a known OLE DB provider, whose items are translated
// to the keywords of the matching driver. Items without a translation are dropped in the second
// way.
std::string connection_string(const std::string& ado, const std::string& user, const std::string& password) {
  ConnectItems in = parse_connect_string(ado), out;
  bool direct = false;
  for (const auto& [k, v] : in)
    if (is_key(k, "Driver") || is_key(k, "DSN") || is_key(k, "FileDSN")) direct = true;
  // A login passed as arguments replaces the one in the string as a whole, so a user from one
  // source is not paired with a password from the other. With both arguments empty the string's
  // own login stays.
  auto override_login = [&](ConnectItems& items) {
    if (!user.empty() || !password.empty()) {
      ConnectItems kept;
      for (auto& it : items)
        if (!is_key(it.first, "UID") && !is_key(it.first, "PWD") && !is_key(it.first, "User ID") &&
            !is_key(it.first, "Password"))
          kept.push_back(it);
      items = kept;
      if (!user.empty()) items.emplace_back("UID", user);
      if (!password.empty()) items.emplace_back("PWD", password);
    }
  };
  if (direct) {
    for (const auto& [k, v] : in) {
      // These items mean something to ADO only; an ODBC driver could reject or warn about them.
      if (is_key(k, "Provider") || is_key(k, "Persist Security Info") || is_key(k, "OLE DB Services") ||
          is_key(k, "ChunkSize"))
        continue;
      if (is_key(k, "User ID")) out.emplace_back("UID", v);
      else if (is_key(k, "Password")) out.emplace_back("PWD", v);
      else out.emplace_back(k, v);
    }
    // This runs after User ID and Password were renamed, and it removes all four spellings, so
    // each keyword is left once when arguments are given.
    override_login(out);
    return odbc_connect_string(out);
  }
  std::string provider = connect_value(in, "Provider");
  std::string lower = provider;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // Only the beginning is compared, so names with a version suffix such as "SQLNCLI11" are
  // recognised too.
  bool sqlserver = lower.rfind("sqloledb", 0) == 0 || lower.rfind("sqlncli", 0) == 0 || lower.rfind("msoledbsql", 0) == 0;
  bool oracle = lower.rfind("msdaora", 0) == 0 || lower.rfind("oraoledb", 0) == 0;
  if (!sqlserver && !oracle)
    throw ProviderError(static_cast<HRESULT>(0x800A0E7Au), kSource,
                        "Provider cannot be found. It may not be properly installed: \"" + provider + "\".");
  // It tells a missing item from one present but empty: an item present with an empty value is
  // still passed to the driver.
  bool found;
  if (sqlserver) {
    out.emplace_back("Driver", setting("ODBCDriverSQLServer", "ODBC Driver 18 for SQL Server"));
    std::string server = connect_value(in, "Data Source", &found);
    // The first spelling wins if present, even when empty; the second is looked at only when the
    // first is missing.
    if (!found) server = connect_value(in, "Server", &found);
    if (found) out.emplace_back("Server", server);
    std::string db = connect_value(in, "Initial Catalog", &found);
    if (!found) db = connect_value(in, "Database", &found);
    if (found) out.emplace_back("Database", db);
    std::string sspi = connect_value(in, "Integrated Security", &found);
    if (found && (strcasecmp(sspi.c_str(), "SSPI") == 0 || strcasecmp(sspi.c_str(), "true") == 0 ||
                  strcasecmp(sspi.c_str(), "yes") == 0))
      out.emplace_back("Trusted_Connection", "yes");
    std::string app = connect_value(in, "Application Name", &found);
    if (found) out.emplace_back("APP", app);
    std::string ws = connect_value(in, "Workstation ID", &found);
    if (found) out.emplace_back("WSID", ws);
    // Options from the settings follow the translated items. They are added before
    // override_login() runs, so a login among them gives way to the arguments too.
    for (auto& it : parse_connect_string(setting("ODBCOptionsSQLServer", ""))) out.push_back(it);
  } else {
    out.emplace_back("Driver", setting("ODBCDriverOracle", "Oracle"));
    std::string ds = connect_value(in, "Data Source", &found);
    if (found) out.emplace_back("DBQ", ds);
    for (auto& it : parse_connect_string(setting("ODBCOptionsOracle", ""))) out.push_back(it);
  }
  std::string uid = connect_value(in, "User ID", &found);
  if (found) out.emplace_back("UID", uid);
  std::string pwd = connect_value(in, "Password", &found);
  if (found) out.emplace_back("PWD", pwd);
  override_login(out);
  return odbc_connect_string(out);
}

}  // namespace odbc

namespace {

// One bound parameter: its buffer, indicator and, for long input values, the
// bytes sent at execution.
struct Binding {
  SQLSMALLINT c_type = SQL_C_WCHAR;
  SQLSMALLINT sql_type = SQL_WVARCHAR;
  SQLSMALLINT io = SQL_PARAM_INPUT;
  SQLULEN column_size = 0;
  SQLSMALLINT digits = 0;
  std::vector<char> buffer;
  SQLLEN indicator = 0;
  // When set, buffer stays empty and run() delivers exec_bytes with SQLPutData. make_binding()
  // sets it for pure input parameters only, since an output value needs a real buffer to land in.
  bool at_exec = false;
  std::string exec_bytes;
  DataTypeEnum ado = adEmpty;
};

bool text_type(DataTypeEnum t) {
  switch (t) {
    case adBSTR: case adChar: case adWChar: case adVarChar: case adVarWChar: case adLongVarChar:
    case adLongVarWChar: case adGUID: return true;
    default: return false;
  }
}
bool binary_type(DataTypeEnum t) { return t == adBinary || t == adVarBinary || t == adLongVarBinary; }

// Each value gets a signed type wide enough for its whole range: a VT_UI2 can reach 65535, too
// much for 16 bits, so it goes as adInteger, and a VT_UI4 goes as adBigInt. Types not listed go as
// text.
DataTypeEnum type_of_value(const Value& v) {
  switch (v.vt) {
    case VT_I2: case VT_UI1: case VT_I1: return adSmallInt;
    case VT_I4: case VT_INT: case VT_UI2: return adInteger;
    case VT_I8: case VT_UI4: case VT_UI8: case VT_UINT: return adBigInt;
    case VT_R4: case VT_R8: return adDouble;
    case VT_BOOL: return adBoolean;
    case VT_DATE: return adDBTimeStamp;
    case VT_DECIMAL: case VT_CY: return adNumeric;
    case VT_ARRAY | VT_UI1: return adVarBinary;
    default: return adVarWChar;
  }
}

template <class T>
void put(Binding& b, T v) {
  b.buffer.resize(sizeof(T));
  std::memcpy(b.buffer.data(), &v, sizeof(T));
}

// Fills a binding for one value of an ADO type; output parameters get room
// for `size` characters or bytes.
Binding make_binding(DataTypeEnum type, ParameterDirectionEnum dir, long size, uint8_t precision,
                     uint8_t scale, const Value& value, bool wide_text = false) {
  Binding b;
  // Without a declared type the value decides, so an untyped null becomes a wide text parameter.
  if (type == adEmpty || type == adVariant) type = type_of_value(value);
  b.ado = type;
  switch (dir) {
    case adParamOutput: case adParamReturnValue: b.io = SQL_PARAM_OUTPUT; break;
    case adParamInputOutput: b.io = SQL_PARAM_INPUT_OUTPUT; break;
    default: b.io = SQL_PARAM_INPUT; break;
  }
  bool input = b.io != SQL_PARAM_OUTPUT;
  // A pure output parameter is treated like null here, so its value is not converted and cannot
  // raise a conversion error.
  bool null = !input || value.is_empty_or_null();
  switch (type) {
    // Tiny integers share the 16 bit binding, because an unsigned one reaches 255 and would not
    // fit a signed byte.
    case adSmallInt: case adTinyInt: case adUnsignedTinyInt:
      b.c_type = SQL_C_SSHORT;
      b.sql_type = SQL_SMALLINT;
      put<SQLSMALLINT>(b, null ? 0 : value.as_i2());
      break;
    // An unsigned 16 bit value can reach 65535, so it needs the 32 bit binding; in the same way
    // adUnsignedInt is sent as 64 bits below.
    case adInteger: case adUnsignedSmallInt:
      b.c_type = SQL_C_SLONG;
      b.sql_type = SQL_INTEGER;
      put<SQLINTEGER>(b, null ? 0 : value.as_i4());
      break;
    case adBigInt: case adUnsignedInt: case adUnsignedBigInt:
      b.c_type = SQL_C_SBIGINT;
      b.sql_type = SQL_BIGINT;
      put<SQLBIGINT>(b, null ? 0 : value.as_i8());
      break;
    case adBoolean:
      b.c_type = SQL_C_BIT;
      b.sql_type = SQL_BIT;
      put<unsigned char>(b, null ? 0 : (value.as_bool() ? 1 : 0));
      break;
    case adSingle: case adDouble:
      b.c_type = SQL_C_DOUBLE;
      b.sql_type = SQL_DOUBLE;
      put<double>(b, null ? 0.0 : value.as_r8());
      break;
    case adDate: case adDBDate: case adDBTimeStamp: case adDBTime: {
      b.c_type = SQL_C_TYPE_TIMESTAMP;
      b.sql_type = SQL_TYPE_TIMESTAMP;
      // 23 is the length of "yyyy-mm-dd hh:mm:ss.fff" and 3 the digits after the point; they have
      // to agree with the millisecond precision filled in below.
      b.column_size = 23;
      b.digits = 3;
      SQL_TIMESTAMP_STRUCT ts{};
      if (!null) {
        kvcom::DateParts p;
        if (!kvcom::parts_from_ole_date(value.as_date(), &p))
          throw ProviderError(DISP_E_OVERFLOW, kSource, "The date value is out of range.");
        ts.year = static_cast<SQLSMALLINT>(p.year);
        ts.month = static_cast<SQLUSMALLINT>(p.month);
        ts.day = static_cast<SQLUSMALLINT>(p.day);
        ts.hour = static_cast<SQLUSMALLINT>(p.hour);
        ts.minute = static_cast<SQLUSMALLINT>(p.minute);
        ts.second = static_cast<SQLUSMALLINT>(p.second);
        // ODBC counts the fraction in nanoseconds: 250 milliseconds become 250000000.
        ts.fraction = static_cast<SQLUINTEGER>(p.millisecond) * 1000000u;
      } else {
        // A null still gets a valid date in its buffer, since an all-zero structure has month 0
        // and day 0. The indicator is what marks it null.
        ts.year = 1900;
        ts.month = 1;
        ts.day = 1;
      }
      put(b, ts);
      break;
    }
    case adCurrency: case adDecimal: case adNumeric: case adVarNumeric: {
      // Decimals travel as text to keep all their digits, which a double could not. Without a
      // declared precision the largest common one, 38, is used.
      b.c_type = SQL_C_CHAR;
      b.sql_type = SQL_DECIMAL;
      b.column_size = precision ? precision : 38;
      b.digits = scale;
      std::string t = null ? std::string() : value.as_string(CP_UTF8);
      b.buffer.assign(t.begin(), t.end());
      // At least 65 bytes, zero filled, so that an output value has room and binding_value() finds
      // the end of the text.
      b.buffer.resize(std::max<size_t>(b.buffer.size(), 64) + 1, '\0');
      if (input && !null) b.indicator = static_cast<SQLLEN>(t.size());
      break;
    }
    default:
      if (binary_type(type)) {
        b.c_type = SQL_C_BINARY;
        std::vector<uint8_t> bytes = null ? std::vector<uint8_t>() : value.as_bytes();
        // The declared type alone makes the parameter long, however short the value; otherwise it
        // takes more than 8000 bytes.
        b.sql_type = (type == adLongVarBinary || bytes.size() > kLongValue) ? SQL_LONGVARBINARY : SQL_VARBINARY;
        // The larger of the real and the declared size, and at least 1, because drivers reject a
        // variable-length parameter of size 0.
        b.column_size = std::max<SQLULEN>(bytes.size(), size > 0 ? size : 1);
        if (input && !null && bytes.size() > kLongValue && b.io == SQL_PARAM_INPUT) {
          b.at_exec = true;
          b.exec_bytes.assign(bytes.begin(), bytes.end());
        } else {
          b.buffer.assign(bytes.begin(), bytes.end());
          // An input buffer has at least one byte even for an empty value, so that data() points
          // at storage. An output parameter without a declared size gets 8000 bytes.
          b.buffer.resize(std::max<size_t>(b.buffer.size(), input ? 1 : static_cast<size_t>(size > 0 ? size : 8000)));
          b.indicator = static_cast<SQLLEN>(bytes.size());
        }
      } else {
        b.c_type = SQL_C_WCHAR;
        std::u16string w = null ? std::u16string() : value.as_wstring();
        // The same test as in text_parameter_type(), so values sent in pieces are exactly those
        // declared with a long SQL type. A text of a long ADO type goes in pieces even when it is
        // empty; run() has a case for that.
        bool is_long = type == adLongVarChar || type == adLongVarWChar || w.size() > kLongValue / 2;
        b.sql_type = odbc::text_parameter_type(type, w.size(), wide_text);
        b.column_size = std::max<SQLULEN>(w.size(), size > 0 ? size : 1);
        if (input && !null && is_long && b.io == SQL_PARAM_INPUT) {
          b.at_exec = true;
          // exec_bytes holds UTF-16 code units as bytes, two for each, which is why run() must not
          // split a piece at an odd offset.
          b.exec_bytes.assign(reinterpret_cast<const char*>(w.data()), w.size() * 2);
        } else {
          // Room is counted in characters with one for the terminator: an output parameter of size
          // 50 gets 51 characters, 102 bytes. Without a declared size it gets 4001 characters.
          size_t room = input ? w.size() + 1 : static_cast<size_t>(size > 0 ? size : 4000) + 1;
          room = std::max(room, w.size() + 1);
          b.buffer.assign(room * 2, '\0');
          std::memcpy(b.buffer.data(), w.data(), w.size() * 2);
          b.indicator = static_cast<SQLLEN>(w.size() * 2);
        }
      }
      break;
  }
  // This comes after the switch on purpose: the text and binary branches have already stored a
  // length of 0 there, which would send an empty value instead of null.
  if (null && input) b.indicator = SQL_NULL_DATA;
  if (!input) b.indicator = 0;
  // The fixed types have not set a size; they get the decimal digits their C type can hold, such
  // as 5 for 32767 and 10 for 2147483647.
  if (b.column_size == 0) {
    if (b.c_type == SQL_C_SSHORT) b.column_size = 5;
    else if (b.c_type == SQL_C_SLONG) b.column_size = 10;
    else if (b.c_type == SQL_C_SBIGINT) b.column_size = 19;
    else if (b.c_type == SQL_C_BIT) b.column_size = 1;
    else if (b.c_type == SQL_C_DOUBLE) b.column_size = 15;
  }
  return b;
}

// The reverse of make_binding(), for output parameters. It may run only after every result of the
// statement has been read, since drivers may fill output parameters as late as that.
Value binding_value(const Binding& b) {
  if (b.indicator == SQL_NULL_DATA) return Value::null();
  switch (b.c_type) {
    case SQL_C_SSHORT: { SQLSMALLINT v; std::memcpy(&v, b.buffer.data(), sizeof v); return Value(int16_t(v)); }
    case SQL_C_SLONG: { SQLINTEGER v; std::memcpy(&v, b.buffer.data(), sizeof v); return Value(int32_t(v)); }
    case SQL_C_SBIGINT: { SQLBIGINT v; std::memcpy(&v, b.buffer.data(), sizeof v); return Value(int64_t(v)); }
    case SQL_C_BIT: return Value(b.buffer[0] != 0);
    case SQL_C_DOUBLE: { double v; std::memcpy(&v, b.buffer.data(), sizeof v); return Value(v); }
    case SQL_C_TYPE_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT ts;
      std::memcpy(&ts, b.buffer.data(), sizeof ts);
      kvcom::DateParts p{ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second,
                         static_cast<int>(ts.fraction / 1000000u)};
      DATE d = 0;
      // A timestamp that has no OLE date comes back as null here, whereas fixed_value() raises an
      // error for a result column.
      if (!kvcom::ole_date_from_parts(p, &d)) return Value::null();
      return Value::from_date(d);
    }
    case SQL_C_CHAR: {
      std::string t(b.buffer.data(), strnlen(b.buffer.data(), b.buffer.size()));
      DECIMAL dec;
      // A decimal that does not fit the DECIMAL type keeps its digits as text.
      if (kvcom::decimal_from_string(t, &dec)) return Value(dec);
      return Value(t);
    }
    case SQL_C_BINARY: {
      // The indicator gives the full length of the value, which can exceed the buffer when the
      // driver had to cut it; the smaller of the two keeps the read inside the buffer.
      size_t n = std::min(static_cast<size_t>(std::max<SQLLEN>(b.indicator, 0)), b.buffer.size());
      return Value::bytes(b.buffer.data(), n);
    }
    default: {
      // The indicator counts bytes. Two bytes are kept back for the terminator before halving: a
      // buffer of 102 bytes yields at most 50 characters.
      size_t n = std::min(static_cast<size_t>(std::max<SQLLEN>(b.indicator, 0)), b.buffer.size() - 2) / 2;
      return Value(std::u16string_view(reinterpret_cast<const char16_t*>(b.buffer.data()), n));
    }
  }
}

// Values of a fixed size: the C type they are read as (0 for text, bytes and
// anything else read in pieces) and their conversion.
constexpr size_t kFixedBytes = 80;  // room for a decimal's text as well

// Shared by the two ways of reading, SQLGetData in read_value() and bound columns in
// OdbcCursor::bind(), so both decode the same layout in fixed_value(). All integers are fetched as
// 64 bits and narrowed afterwards. The result 0 sends a column to read_pieces() or to the text
// binding.
SQLSMALLINT fixed_c_type(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_SMALLINT: case SQL_TINYINT: case SQL_INTEGER: case SQL_BIGINT: return SQL_C_SBIGINT;
    case SQL_BIT: return SQL_C_BIT;
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_DECIMAL: case SQL_NUMERIC: return SQL_C_CHAR;
    case SQL_TYPE_DATE: case SQL_DATE: case SQL_TYPE_TIME: case SQL_TIME: case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return SQL_C_TYPE_TIMESTAMP;
    default: return 0;
  }
}

// Bytes one value takes in a bound column. The default covers decimals, which are fetched as text.
size_t fixed_width(SQLSMALLINT c_type) {
  switch (c_type) {
    case SQL_C_SBIGINT: return sizeof(SQLBIGINT);
    case SQL_C_BIT: return 1;
    case SQL_C_DOUBLE: return sizeof(double);
    case SQL_C_TYPE_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    default: return kFixedBytes;
  }
}

// Turns one fetched buffer into a Value of the column's ADO type. The bytes at p must have been
// written with the C type that fixed_c_type() gives for the same SQL type.
Value fixed_value(SQLSMALLINT sql_type, DataTypeEnum type, const char* p, SQLLEN ind) {
  if (ind == SQL_NULL_DATA) return Value::null();
  switch (fixed_c_type(sql_type)) {
    case SQL_C_SBIGINT: {
      SQLBIGINT v;
      std::memcpy(&v, p, sizeof v);
      // The value is narrowed only when it fits: 200 in an adUnsignedTinyInt column becomes a
      // byte, while -1 from a driver with signed tiny integers falls through to the 32 bit case
      // instead of wrapping to 255. What fits nowhere stays 64 bits.
      if (type == adUnsignedTinyInt && v >= 0 && v <= 255) return Value(uint8_t(v));
      if (type == adSmallInt && v >= INT16_MIN && v <= INT16_MAX) return Value(int16_t(v));
      if ((type == adInteger || type == adUnsignedSmallInt || type == adUnsignedTinyInt || type == adSmallInt) &&
          v >= INT32_MIN && v <= INT32_MAX)
        return Value(int32_t(v));
      return Value(int64_t(v));
    }
    case SQL_C_BIT: return Value(p[0] != 0);
    case SQL_C_DOUBLE: {
      double v;
      std::memcpy(&v, p, sizeof v);
      return Value(v);
    }
    case SQL_C_CHAR: {
      // strnlen bounds the scan, so a text that fills the whole buffer without a terminator is not
      // read past its end.
      std::string t(p, strnlen(p, kFixedBytes));
      DECIMAL d;
      if (kvcom::decimal_from_string(t, &d)) return Value(d);
      // A number with more digits than DECIMAL can hold becomes a double: precision is lost but
      // the column stays numeric.
      return Value(t).changed_to(VT_R8);
    }
    default: {
      SQL_TIMESTAMP_STRUCT ts;
      std::memcpy(&ts, p, sizeof ts);
      kvcom::DateParts parts{ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second,
                             static_cast<int>(ts.fraction / 1000000u)};
      // A time read as a timestamp carries the current date, as ODBC defines the conversion. It is
      // replaced by 30 December 1899, day zero of OLE dates, so 06:00 becomes 0.25.
      if (sql_type == SQL_TYPE_TIME || sql_type == SQL_TIME) parts.year = 1899, parts.month = 12, parts.day = 30;
      DATE d = 0;
      if (!kvcom::ole_date_from_parts(parts, &d))
        throw ProviderError(DISP_E_OVERFLOW, kSource, "A date in the result is out of range.");
      return Value::from_date(d);
    }
  }
}

class OdbcSession;

// A forward-only result read as the recordset moves: bound columns, a block
// of rows per SQLFetch, long and unsized values read in pieces (which takes
// one row per fetch, as drivers read pieces of the current row only).
class OdbcCursor : public RowCursor {
 public:
  OdbcCursor(OdbcSession* s, std::unique_ptr<Stmt> st, std::vector<SQLSMALLINT> sql_types,
             std::vector<ColumnInfo> columns);
  ~OdbcCursor() override { release(); }
  bool fetch(std::vector<Row>& rows, size_t max) override;
  void close() override { release(); }
  // Frees the statement.
  void release();
  // The session disconnects: the statement is gone, and so is any further row.
  void detach() {
    release();
    s_ = nullptr;
  }

 private:
  struct Column {
    SQLSMALLINT sql_type;
    DataTypeEnum type;
    long size;
    SQLSMALLINT c_type = 0;  // 0: not bound, read in pieces
    size_t width = 0;         // bytes per row in the buffer
    std::vector<char> buffer;
    std::vector<SQLLEN> indicators;
  };
  void bind();
  Value bound_value(Column& c, SQLUSMALLINT column, size_t row);
  // The same, into a value of the block being overwritten.
  void bound_value(Value& out, Column& c, SQLUSMALLINT column, size_t row);
  OdbcSession* s_;
  std::unique_ptr<Stmt> st_;
  std::vector<Column> columns_;
  size_t block_ = 1;
  // The driver writes here during each SQLFetch through the address given in bind(), so the cursor
  // must not change its address; it lives in a shared_ptr and is not moved.
  SQLULEN fetched_ = 0;
  bool done_ = false;
};

// Writes rows back with searched statements, one per row. It uses the session through a bare
// pointer, so it can be used only while that session exists. by_key_ is decided in attach_writer()
// and tells where() which columns identify a row.
class OdbcWriter : public RowWriter {
 public:
  OdbcWriter(OdbcSession* s, std::string table, bool by_key) : s_(s), table_(std::move(table)), by_key_(by_key) {}
  void insert_row(const std::vector<ColumnInfo>& cols, Row& values, const std::vector<bool>& assigned) override;
  void update_row(const std::vector<ColumnInfo>& cols, const Row& original, const Row& values,
                  const std::vector<bool>& changed) override;
  void delete_row(const std::vector<ColumnInfo>& cols, const Row& original) override;

 private:
  // The WHERE text and its values that find the row as it was read: by the
  // key and, when changed is given, the original values of the changed
  // columns that are not long, so a row changed meanwhile is not found;
  // without a key, by every column that is not long.
  std::string where(const std::vector<ColumnInfo>& cols, const Row& original, std::vector<Binding>& binds,
                    const std::vector<bool>* changed = nullptr);
  void require_single_row(const std::string& where_text, std::vector<Binding> binds);
  OdbcSession* s_;
  std::string table_;
  bool by_key_;
};

class OdbcSession : public Session {
 public:
  ~OdbcSession() override {
    // close() reaches driver code and a destructor must not throw, so an error while closing is
    // dropped here.
    try {
      close();
    } catch (...) {
    }
  }

  // The one place where ODBC results are checked. SQL_NO_DATA passes; errors
  // raise ProviderError with every diagnostic record.
  void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* what) {
    // SQL_NEED_DATA passes as well: it is the normal answer for a statement with values sent in
    // pieces, and run() goes on from there. Callers must therefore look at rc themselves when
    // either code matters.
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA || rc == SQL_NEED_DATA) return;
    std::vector<ErrorRecord> errors;
    // An invalid handle has no diagnostic records to read, so one record is made up from the name
    // of the call.
    if (rc == SQL_INVALID_HANDLE) {
      errors.push_back({E_FAIL, 0, "HY000", kSource, std::string(what) + ": invalid handle"});
    } else {
      // Records are numbered from 1 and read until the driver has no more, 49 at most. They must
      // be read before the next call on the same handle, which discards them.
      for (SQLSMALLINT i = 1; i < 50; ++i) {
        SQLWCHAR state[6] = {0};
        SQLINTEGER native = 0;
        std::u16string msg(1024, u'\0');
        SQLSMALLINT len = 0;
        SQLRETURN r = SQLGetDiagRecW(type, h, i, state, &native, reinterpret_cast<SQLWCHAR*>(msg.data()),
                                     static_cast<SQLSMALLINT>(msg.size()), &len);
        if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) break;
        msg.resize(std::min<size_t>(len, msg.size() - 1));
        std::u16string st(reinterpret_cast<const char16_t*>(state), 5);
        std::string sql_state = narrow(st);
        errors.push_back({odbc::hresult_for_sqlstate(sql_state, native), native, sql_state, kSource, scrub(narrow(msg))});
      }
      // The error list must not be empty, because its first record supplies the error number
      // below.
      if (errors.empty()) errors.push_back({E_FAIL, 0, "HY000", kSource, std::string(what) + " failed"});
    }
    HRESULT hr = errors.front().number;
    // A driver may put a general error first and the time-out after it. Callers that repeat a
    // statement after a time-out look at the number of the whole error, so the time-out takes
    // precedence.
    for (const auto& e : errors)  // a time-out anywhere in the list is the time-out
      if (e.number == DB_E_TIMEOUT) hr = DB_E_TIMEOUT;
    throw ProviderError(hr, std::move(errors));
  }

  // For calls whose failure only means "not supported here".
  bool attempt(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

  std::string scrub(std::string text) const {
    if (secret_.size() >= 1) {
      // The search goes on behind the three stars, not at them, so a password that is itself made
      // of stars cannot keep the loop running. An empty password is skipped, as it would match at
      // every position.
      for (size_t p = text.find(secret_); p != std::string::npos; p = text.find(secret_, p + 3))
        text.replace(p, secret_.size(), "***");
    }
    return text;
  }

  void open(const std::string& connect, const std::string& user, const std::string& password,
            long timeout, long) override {
    SQLHENV env = environment();
    if (env == SQL_NULL_HENV) throw ProviderError(E_FAIL, kSource, "The ODBC environment could not be made.");
    std::string odbc_text = odbc::connection_string(connect, user, password);
    // Taken from the finished text, after the separate login was merged in, and before the first
    // call that can report an error, so the messages from connecting pass through scrub() with it.
    secret_ = connect_value(parse_connect_string(odbc_text), "PWD");
    check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc_), SQL_HANDLE_ENV, env, "SQLAllocHandle");
    // A driver without this attribute still connects, with its own login time-out, so a failure is
    // ignored.
    attempt(SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), 0));
    std::u16string w = wide(odbc_text);
    std::u16string out(1024, u'\0');
    SQLSMALLINT out_len = 0;
    SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, wp(w), static_cast<SQLSMALLINT>(w.size()),
                                     reinterpret_cast<SQLWCHAR*>(out.data()), static_cast<SQLSMALLINT>(out.size()),
                                     &out_len, SQL_DRIVER_NOPROMPT);
    // This copy contains the password. It is overwritten before check(), which can throw and leave
    // the function.
    std::fill(w.begin(), w.end(), u'\0');
    try {
      check(rc, SQL_HANDLE_DBC, dbc_, "SQLDriverConnect");
    } catch (...) {
      // check() has read the diagnostics from the handle by now, so it can be freed. Setting it to
      // null makes a later close() return at once.
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
      dbc_ = SQL_NULL_HDBC;
      throw;
    }
    connected_ = true;
    // It needs the open connection, and it has to come before any statement: cursors decide how to
    // bind by getdata_, and writers quote names by quote_.
    read_info();
  }

  void close() override {
    if (dbc_ == SQL_NULL_HDBC) return;
    // The order matters: statements belong to the connection and go first, then the open
    // transaction is rolled back, as SQLDisconnect refuses while one is pending, and the
    // connection handle goes last. Return codes are ignored so that each step is tried. A second
    // call finds a null handle and does nothing.
    for (auto& weak : cursors_)
      if (auto c = weak.lock()) c->detach();
    cursors_.clear();
    if (in_transaction_) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    in_transaction_ = false;
    if (connected_) SQLDisconnect(dbc_);
    connected_ = false;
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
  }

  SQLHDBC dbc() const { return dbc_; }
  const std::string& quote() const { return quote_; }

  std::string quoted(const std::string& name) const {
    // A single blank is how ODBC says that the driver does not quote identifiers; the name is then
    // used as it stands.
    if (quote_.empty() || quote_ == " ") return name;
    std::string q = quote_;
    for (char c : name) {
      q += c;
      // A quote character inside the name is doubled: with the double quote, a"b becomes "a""b"
      // and remains one identifier.
      if (c == quote_[0]) q += c;
    }
    return q + quote_;
  }

  // Runs one statement with its parameters bound; returns the statement for
  // reading results.
  void run(Stmt& st, const std::string& text, std::vector<Binding>& binds, long timeout) {
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st.h), SQL_HANDLE_DBC, dbc_, "SQLAllocHandle");
    // A negative time-out leaves the driver's own; 0 means waiting without limit. Drivers that
    // cannot set it run the statement anyway.
    if (timeout >= 0)
      attempt(SQLSetStmtAttr(st.h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), 0));
    for (size_t i = 0; i < binds.size(); ++i) {
      Binding& b = binds[i];
      // For a value sent in pieces the driver does not read this pointer but hands it back from
      // SQLParamData. The parameter's position serves as the token, starting at 1 so that it is
      // not a null pointer.
      SQLPOINTER data = b.at_exec ? reinterpret_cast<SQLPOINTER>(i + 1) : b.buffer.data();
      SQLLEN buflen = b.at_exec ? 0 : static_cast<SQLLEN>(b.buffer.size());
      // Some drivers want the total length before the first piece, so it is put into the indicator
      // instead of plain SQL_DATA_AT_EXEC.
      if (b.at_exec) b.indicator = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(b.exec_bytes.size()));
      check(SQLBindParameter(st.h, static_cast<SQLUSMALLINT>(i + 1), b.io, b.c_type, b.sql_type, b.column_size,
                             b.digits, data, buflen, &b.indicator),
            SQL_HANDLE_STMT, st.h, "SQLBindParameter");
    }
    std::u16string w = wide(text);
    SQLRETURN rc = SQLExecDirectW(st.h, wp(w), static_cast<SQLINTEGER>(w.size()));
    // A searched UPDATE or DELETE that touches no row may return SQL_NO_DATA here; check() lets it
    // pass and the callers notice it by the row count.
    check(rc, SQL_HANDLE_STMT, st.h, "SQLExecDirect");
    while (rc == SQL_NEED_DATA) {
      SQLPOINTER token = nullptr;
      // Each call closes the value just sent and names the next one. After the last value it
      // executes the statement, so its return code is then that of the statement and errors of the
      // SQL itself surface here.
      rc = SQLParamData(st.h, &token);
      check(rc, SQL_HANDLE_STMT, st.h, "SQLParamData");
      if (rc != SQL_NEED_DATA) break;
      size_t index = reinterpret_cast<size_t>(token) - 1;
      if (index >= binds.size()) throw ProviderError(E_FAIL, kSource, "The driver asked for an unknown parameter.");
      const std::string& bytes = binds[index].exec_bytes;
      // Pieces of wide text are kept at an even length, so that no UTF-16 unit is split. A value
      // of 70000 bytes goes as 32768, 32768 and 4464.
      size_t piece = binds[index].c_type == SQL_C_WCHAR ? kChunk & ~size_t(1) : kChunk;
      // An empty value still needs one call of length 0. The loop below would send nothing, and
      // the driver would find the parameter without data.
      if (bytes.empty()) check(SQLPutData(st.h, const_cast<char*>(bytes.data()), 0), SQL_HANDLE_STMT, st.h, "SQLPutData");
      for (size_t off = 0; off < bytes.size(); off += piece) {
        size_t n = std::min(piece, bytes.size() - off);
        check(SQLPutData(st.h, const_cast<char*>(bytes.data() + off), static_cast<SQLLEN>(n)), SQL_HANDLE_STMT,
              st.h, "SQLPutData");
      }
    }
  }

  // The driver answers -1 when the count is unknown, for instance for a select; callers treat
  // negative counts as no count.
  SQLLEN row_count(Stmt& st) {
    SQLLEN n = -1;
    check(SQLRowCount(st.h, &n), SQL_HANDLE_STMT, st.h, "SQLRowCount");
    return n;
  }

  // The rows a single write changed. Counts that triggers report come before
  // the statement's own, so the last count is the one that tells.
  SQLLEN written_rows(Stmt& st) {
    // Stepping through all results also matters for errors: one raised after the first count, as
    // in a trigger, is reported only by SQLMoreResults. Negative counts do not replace a known
    // one. With counts 3 from a trigger and then 1, the answer is 1.
    SQLLEN last = row_count(st);
    for (;;) {
      SQLRETURN rc = SQLMoreResults(st.h);
      check(rc, SQL_HANDLE_STMT, st.h, "SQLMoreResults");
      if (rc == SQL_NO_DATA) break;
      SQLLEN n = row_count(st);
      if (n >= 0) last = n;
    }
    return last;
  }

  // The result columns, with their ODBC types beside.
  std::vector<SQLSMALLINT> describe(Stmt& st, bool with_base, std::vector<ColumnInfo>& columns) {
    SQLSMALLINT ncols = 0;
    check(SQLNumResultCols(st.h, &ncols), SQL_HANDLE_STMT, st.h, "SQLNumResultCols");
    std::vector<SQLSMALLINT> sql_types(ncols);
    for (SQLSMALLINT c = 1; c <= ncols; ++c) {
      std::u16string name(256, u'\0');
      SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      check(SQLDescribeColW(st.h, c, reinterpret_cast<SQLWCHAR*>(name.data()), static_cast<SQLSMALLINT>(name.size()),
                            &len, &type, &size, &digits, &nullable),
            SQL_HANDLE_STMT, st.h, "SQLDescribeCol");
      // The length is the full one even when the name was cut, so it is limited to what the buffer
      // holds without its terminator.
      name.resize(std::min<size_t>(len, name.size() - 1));
      SQLLEN is_unsigned = SQL_FALSE;
      attempt(SQLColAttributeW(st.h, c, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &is_unsigned));
      ColumnInfo ci;
      ci.name = narrow(name);
      ci.type = ado_type(type, is_unsigned == SQL_TRUE);
      // A column without a limit can report a size beyond 32 bits, and precision has only 8; both
      // are capped instead of wrapping.
      ci.defined_size = static_cast<long>(std::min<SQLULEN>(size, 0x7FFFFFFF));
      ci.precision = static_cast<uint8_t>(std::min<SQLULEN>(size, 255));
      ci.scale = static_cast<uint8_t>(std::max<SQLSMALLINT>(digits, 0));
      ci.attributes = adFldUpdatable;
      if (nullable != SQL_NO_NULLS) ci.attributes |= adFldIsNullable | adFldMayBeNull;
      if (long_type(type)) ci.attributes |= adFldLong;
      // Padded text and bytes are fixed, as is every type that is neither text nor binary, such as
      // numbers and dates.
      if (fixed_type(type) || (!text_type(ci.type) && !binary_type(ci.type))) ci.attributes |= adFldFixed;
      if (with_base) {
        ci.base_table = string_attr(st, c, SQL_DESC_BASE_TABLE_NAME);
        ci.base_column = string_attr(st, c, SQL_DESC_BASE_COLUMN_NAME);
      }
      sql_types[c - 1] = type;
      columns.push_back(ci);
    }
    return sql_types;
  }

  // Describes the result columns and reads every row.
  RowSet fetch(Stmt& st, bool with_base) {
    RowSet rs;
    std::vector<SQLSMALLINT> sql_types = describe(st, with_base, rs.columns);
    SQLSMALLINT ncols = static_cast<SQLSMALLINT>(sql_types.size());
    for (;;) {
      SQLRETURN rc = SQLFetch(st.h);
      check(rc, SQL_HANDLE_STMT, st.h, "SQLFetch");
      if (rc == SQL_NO_DATA) break;
      Row row;
      row.reserve(ncols);
      // Columns are read strictly from left to right, because a driver without SQL_GD_ANY_ORDER
      // does not let SQLGetData go back.
      for (SQLSMALLINT c = 1; c <= ncols; ++c) row.push_back(read_value(st, c, sql_types[c - 1], rs.columns[c - 1].type));
      rs.rows.push_back(std::move(row));
    }
    return rs;
  }

  std::string string_attr(Stmt& st, SQLSMALLINT c, SQLUSMALLINT field) {
    std::u16string buf(256, u'\0');
    SQLSMALLINT len = 0;
    // This function counts the buffer in bytes, unlike SQLDescribeColW, which counts characters;
    // hence the doubling here and the halving of the length below. A driver that does not know the
    // field gives an empty text.
    if (!attempt(SQLColAttributeW(st.h, c, field, buf.data(), static_cast<SQLSMALLINT>(buf.size() * 2), &len, nullptr)))
      return {};
    buf.resize(std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(len, 0)) / 2, buf.size() - 1));
    return narrow(buf);
  }

  // Reads a long value piece by piece until the driver has no more.
  std::string read_pieces(Stmt& st, SQLSMALLINT c, SQLSMALLINT c_type, bool* is_null) {
    std::string out;
    std::vector<char> buf(kChunk + 2);
    // For wide text the driver spends the last two bytes of the buffer on a terminator in every
    // piece; they must not end up in the value. Binary pieces have none.
    size_t term = c_type == SQL_C_WCHAR ? 2 : 0;
    *is_null = false;
    for (;;) {
      SQLLEN ind = 0;
      SQLRETURN rc = SQLGetData(st.h, c, c_type, buf.data(), static_cast<SQLLEN>(buf.size()), &ind);
      // Reached when the piece before was the last but did not come with a plain SQL_SUCCESS.
      if (rc == SQL_NO_DATA) break;
      check(rc, SQL_HANDLE_STMT, st.h, "SQLGetData");
      if (ind == SQL_NULL_DATA) {
        *is_null = true;
        return {};
      }
      size_t got;
      // The indicator gives what was left before this call, or SQL_NO_TOTAL, not what fits. When
      // more was left than the buffer holds, the piece filled it, apart from the terminator.
      if (rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind > static_cast<SQLLEN>(buf.size() - term)))
        got = buf.size() - term;
      else
        got = static_cast<size_t>(ind);
      if (c_type == SQL_C_WCHAR) got &= ~size_t(1);
      out.append(buf.data(), got);
      if (rc == SQL_SUCCESS) break;
    }
    return out;
  }

  // One value of any type, read with SQLGetData (long ones in pieces).
  Value read_value(Stmt& st, SQLSMALLINT c, SQLSMALLINT sql_type, DataTypeEnum type) {
    if (SQLSMALLINT ct = fixed_c_type(sql_type)) {
      alignas(8) char buf[kFixedBytes];
      SQLLEN ind = 0;
      check(SQLGetData(st.h, c, ct, buf, sizeof buf, &ind), SQL_HANDLE_STMT, st.h, "SQLGetData");
      return fixed_value(sql_type, type, buf, ind);
    }
    bool binary = sql_type == SQL_BINARY || sql_type == SQL_VARBINARY || sql_type == SQL_LONGVARBINARY;
    bool null;
    std::string bytes = read_pieces(st, c, binary ? SQL_C_BINARY : SQL_C_WCHAR, &null);
    if (null) return Value::null();
    if (binary) return Value::bytes(bytes.data(), bytes.size());
    return Value(std::u16string_view(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2));
  }

  CommandResult execute(CommandRequest& req) override {
    std::string text = req.text;
    std::vector<ParameterData> none;
    // A request without parameters works on an empty list, so the code below needs no null checks.
    std::vector<ParameterData>& params = req.parameters ? *req.parameters : none;
    // Only names the provider puts into the text itself are tested; a text command is sent as the
    // caller wrote it.
    if ((req.command_type == adCmdStoredProc || req.command_type == adCmdTable) &&
        !plain_name(text, req.command_type == adCmdStoredProc))
      throw ProviderError(E_INVALIDARG, kSource,
                          std::string(req.command_type == adCmdTable ? "The table" : "The procedure") +
                              " name is not a plain identifier: \"" + text + "\".");
    if (req.command_type == adCmdStoredProc) {
      // The return value counts as parameter 1 only if it is first in the list, because the marks
      // are bound by position.
      text = odbc::call_text(text, params.size(), !params.empty() && params[0].direction == adParamReturnValue);
    } else if (req.command_type == adCmdTable) {
      text = "SELECT * FROM " + text;
    }
    std::vector<Binding> binds;
    binds.reserve(params.size());
    bool wide_text = false;  // "NDatatype" 1: text parameters go as wide characters
    // It turns narrow text types into wide SQL types in text_parameter_type(), which keeps
    // characters outside the server's code page.
    for (const auto& [name, v] : req.properties)
      if (strcasecmp(name.c_str(), "NDatatype") == 0 && !v.is_empty_or_null()) wide_text = v.as_i4() == 1;
    for (const auto& p : params)
      binds.push_back(make_binding(p.type, p.direction, p.size, p.precision, p.scale, p.value, wide_text));
    auto owned = std::make_unique<Stmt>();
    Stmt& st = *owned;
    // Binds and executes; the loop below walks over all the results the statement gives.
    run(st, text, binds, req.timeout);
    CommandResult result;
    bool streaming = streams(req);
    for (;;) {
      SQLSMALLINT ncols = 0;
      check(SQLNumResultCols(st.h, &ncols), SQL_HANDLE_STMT, st.h, "SQLNumResultCols");
      if (ncols > 0 && streaming && req.want_rows) {
        // The statement stays open for the recordset; later results are not read.
        std::vector<SQLSMALLINT> sql_types = describe(st, true, result.rowset.columns);
        // The cursor takes over the heap object that st refers to, so st stays valid but now
        // belongs to the cursor. The cursor's constructor clears expired entries from cursors_;
        // the new one is added after that.
        auto cursor = std::make_shared<OdbcCursor>(this, std::move(owned), sql_types, result.rowset.columns);
        cursors_.push_back(cursor);
        result.rowset.cursor = cursor;
        result.rowset.streaming = true;
        result.has_rows = true;
        break;
      }
      if (ncols > 0) {
        // Only the first result with rows is kept. Later ones are passed over, yet still stepped
        // through, to reach further row counts, errors and the output parameters.
        if (req.want_rows && !result.has_rows) {
          result.rowset = fetch(st, req.from_recordset);
          result.has_rows = true;
        }
      } else {
        SQLLEN n = row_count(st);
        // Counts add up over the statements of a batch, starting from 0 at the first known one: 2
        // and then 3 give 5. If none is known, the initial value stays.
        if (n >= 0) result.records_affected = (result.records_affected < 0 ? 0 : result.records_affected) + n;
      }
      SQLRETURN rc = SQLMoreResults(st.h);
      check(rc, SQL_HANDLE_STMT, st.h, "SQLMoreResults");
      if (rc == SQL_NO_DATA) break;
    }
    // Output values are certain only after SQLMoreResults has returned SQL_NO_DATA. A streaming
    // statement has not come that far, so its parameters are left as they were.
    if (!streaming)
      for (size_t i = 0; i < params.size(); ++i)
        if (binds[i].io != SQL_PARAM_INPUT) params[i].value = binding_value(binds[i]);
    if (result.has_rows && req.from_recordset && req.lock_type != adLockReadOnly) attach_writer(result.rowset, req.text);
    return result;
  }

  // Finds the one table behind the rows and how a row can be recognised again. The table comes
  // from the statement text or, failing that, from the base tables the driver reported; without
  // either no writer is set. The primary key is used only if all its columns are in the result.
  void attach_writer(RowSet& rs, const std::string& source) {
    std::string table;
    bool same = !rs.columns.empty();
    for (const auto& c : rs.columns) {
      // A computed column has no base table, and columns from two tables differ; either rules out
      // the driver's answer.
      if (c.base_table.empty() || (!table.empty() && c.base_table != table)) same = false;
      if (table.empty()) table = c.base_table;
    }
    if (!same) table.clear();
    // A plain single-table select names its table after FROM.
    static const std::regex from(
        R"(^\s*select\s+[\s\S]+?\s+from\s+([A-Za-z_][A-Za-z0-9_$#]*(?:\.[A-Za-z_][A-Za-z0-9_$#]*)*|\[[^\]]+\](?:\.\[[^\]]+\])*)(\s+[A-Za-z_][A-Za-z0-9_]*)?\s*($|\s+where\s|\s+order\s+by\s))",
        std::regex::icase);
    std::smatch m;
    std::string parsed;
    if (std::regex_search(source, m, from)) parsed = m[1].str();
    // The search starts at the table name, so the commas of the select list do not count. For
    // "select a, b from t, u" the comma after t is found, and the name is dropped.
    if (!parsed.empty() && source.find(',', m.position(1)) != std::string::npos) {
      // "FROM a, b": a join; the position test below keeps us honest.
      size_t where_at = source.size();
      std::smatch w;
      static const std::regex where_re(R"(\swhere\s)", std::regex::icase);
      if (std::regex_search(source, w, where_re)) where_at = static_cast<size_t>(w.position(0));
      size_t comma = source.find(',', m.position(1));
      if (comma < where_at) parsed.clear();
    }
    static const std::regex join(R"(\sjoin\s)", std::regex::icase);
    if (std::regex_search(source, join)) parsed.clear();
    // A name from the text is used as written, with its schema and brackets; one from the driver
    // is bare and has to be quoted.
    std::string name = !parsed.empty() ? parsed : (table.empty() ? std::string() : quoted(table));
    if (name.empty()) return;  // not one base table: the rows stay read-only
    // Key columns of the base table.
    std::string bare = !parsed.empty() ? parsed : table;
    // The catalogue function wants names without brackets. "[db].[dbo].[Orders]" ends as table
    // "Orders" and schema "dbo": the last dot splits off the table and the next one the schema.
    bare.erase(std::remove(bare.begin(), bare.end(), '['), bare.end());
    bare.erase(std::remove(bare.begin(), bare.end(), ']'), bare.end());
    std::string schema;
    size_t dot = bare.rfind('.');
    if (dot != std::string::npos) {
      schema = bare.substr(0, dot);
      bare = bare.substr(dot + 1);
      size_t d2 = schema.rfind('.');
      if (d2 != std::string::npos) schema = schema.substr(d2 + 1);
    }
    std::vector<std::string> keys;
    {
      Stmt st;
      check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st.h), SQL_HANDLE_DBC, dbc_, "SQLAllocHandle");
      std::u16string t = wide(bare), s = wide(schema);
      // A driver without this function leaves the key list empty, and rows are then found by their
      // values. Without a schema the argument is null, which means any.
      if (attempt(SQLPrimaryKeysW(st.h, nullptr, 0, schema.empty() ? nullptr : wp(s), static_cast<SQLSMALLINT>(s.size()),
                                  wp(t), static_cast<SQLSMALLINT>(t.size())))) {
        RowSet pk = fetch(st, false);
        for (const auto& r : pk.rows)
          if (r.size() > 3 && !r[3].is_empty_or_null()) keys.push_back(r[3].as_string());
      }
    }
    bool all_keys_present = !keys.empty();
    for (const auto& k : keys) {
      bool present = false;
      for (auto& c : rs.columns) {
        // The catalogue knows the real column name, while the result may show an alias, so the
        // base name is preferred for the comparison.
        const std::string& cn = c.base_column.empty() ? c.name : c.base_column;
        if (strcasecmp(cn.c_str(), k.c_str()) == 0) {
          c.key = true;
          c.attributes |= adFldKeyColumn;
          present = true;
        }
      }
      if (!present) all_keys_present = false;
    }
    // Part of a composite key can match several rows, so an incomplete key is given up and where()
    // compares all columns that are not long.
    if (!all_keys_present)
      for (auto& c : rs.columns) c.key = false;
    rs.writer = std::make_shared<OdbcWriter>(this, name, all_keys_present);
  }

  void begin_transaction() override {
    // ODBC has no call to start a transaction: with autocommit off, the next statement begins one.
    check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, dbc_, "SQLSetConnectAttr");
    in_transaction_ = true;
  }

  void end(SQLSMALLINT how) {
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, how);
    // After a rollback the flag goes down even if the call failed, so close() does not try again.
    // After a failed commit it stays up and close() rolls the work back.
    if (how == SQL_ROLLBACK) in_transaction_ = false;
    check(rc, SQL_HANDLE_DBC, dbc_, "SQLEndTran");
    in_transaction_ = false;
    // This must follow a successful end: switching autocommit on while a transaction is open
    // commits it.
    check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
          SQL_HANDLE_DBC, dbc_, "SQLSetConnectAttr");
  }
  void commit() override { end(SQL_COMMIT); }
  void rollback() override { end(SQL_ROLLBACK); }

  // Returns the level in force afterwards. An unknown level or a refusal by the driver gives the
  // previous one instead of an error, as most drivers do not allow a change inside a transaction.
  long set_isolation(long level, long previous) override {
    SQLULEN v;
    switch (level) {
      case adXactReadUncommitted: v = SQL_TXN_READ_UNCOMMITTED; break;
      case adXactReadCommitted: v = SQL_TXN_READ_COMMITTED; break;
      case adXactRepeatableRead: v = SQL_TXN_REPEATABLE_READ; break;
      case adXactSerializable: v = SQL_TXN_SERIALIZABLE; break;
      default: return previous;
    }
    if (!attempt(SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(v), 0))) return previous;
    SQLULEN now = 0;
    // A driver may accept the call and put another level in its place, so the value is read back.
    // If it cannot be read, the accepted one counts.
    if (attempt(SQLGetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, &now, 0, nullptr)) && now != v) return previous;
    return level;
  }

  std::vector<std::pair<std::string, Value>> properties() override { return properties_; }

  RowSet open_schema(long schema, const std::vector<Value>& restrictions) override;

 private:
  friend class OdbcWriter;
  friend class OdbcCursor;

  std::string info_text(SQLUSMALLINT what) {
    std::u16string buf(256, u'\0');
    SQLSMALLINT len = 0;
    // As with string_attr(), the buffer and the returned length are counted in bytes.
    if (!attempt(SQLGetInfoW(dbc_, what, buf.data(), static_cast<SQLSMALLINT>(buf.size() * 2), &len))) return {};
    buf.resize(std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(len, 0)) / 2, buf.size() - 1));
    return narrow(buf);
  }

  void read_info() {
    SQLUSMALLINT txn = SQL_TC_NONE;
    attempt(SQLGetInfoW(dbc_, SQL_TXN_CAPABLE, &txn, sizeof txn, nullptr));
    int32_t ddl = 0;
    // The property uses separate bit values, while ODBC numbers the cases in another order:
    // SQL_TC_ALL is 2 there and becomes 8 here. If the driver does not answer, txn is still
    // SQL_TC_NONE and gives 0.
    switch (txn) {
      case SQL_TC_DML: ddl = 1; break;
      case SQL_TC_DDL_COMMIT: ddl = 2; break;
      case SQL_TC_DDL_IGNORE: ddl = 4; break;
      case SQL_TC_ALL: ddl = 8; break;
      default: ddl = 0; break;
    }
    quote_ = info_text(SQL_IDENTIFIER_QUOTE_CHAR);
    // If this fails the value stays 0, and cursors then assume the least: no reading from blocks
    // and only behind the bound columns.
    attempt(SQLGetInfoW(dbc_, SQL_GETDATA_EXTENSIONS, &getdata_, sizeof getdata_, nullptr));
    properties_ = {{"Transaction DDL", Value(ddl)},
                   {"Read-Only Data Source", Value(info_text(SQL_DATA_SOURCE_READ_ONLY) == "Y")},
                   {"DBMS Name", Value(info_text(SQL_DBMS_NAME))},
                   {"DBMS Version", Value(info_text(SQL_DBMS_VER))},
                   {"Driver Name", Value(info_text(SQL_DRIVER_NAME))},
                   {"Current Catalog", Value(info_text(SQL_DATABASE_NAME))},
                   {"Provider Name", Value("kvado ODBC")}};
  }

  RowSet catalog(long schema, const std::vector<Value>& r);

  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  bool in_transaction_ = false;
  std::string secret_;
  std::string quote_ = "\"";
  SQLUINTEGER getdata_ = 0;  // SQL_GETDATA_EXTENSIONS
  // Weak, so that a cursor nobody uses any more can go before the session does; close() detaches
  // those still alive.
  std::vector<std::weak_ptr<OdbcCursor>> cursors_;
  std::vector<std::pair<std::string, Value>> properties_;
};

// ---- Streaming cursor

constexpr size_t kBlockBytes = 64 * 1024;  // bound buffers of one block
constexpr size_t kBlockRows = 256;
// Counted in characters or bytes of the declared size. A text of 4000 characters still binds, at
// 8002 bytes a row.
constexpr long kBoundText = 4000;          // longer or unsized text and bytes are read in pieces

OdbcCursor::OdbcCursor(OdbcSession* s, std::unique_ptr<Stmt> st, std::vector<SQLSMALLINT> sql_types,
                       std::vector<ColumnInfo> columns)
    : s_(s), st_(std::move(st)) {
  for (size_t i = 0; i < sql_types.size(); ++i)
    columns_.push_back({sql_types[i], columns[i].type, columns[i].defined_size, 0, 0, {}, {}});
  // The session's list of cursors forgets those already gone.
  auto& list = s_->cursors_;
  // Without this the list would grow with every streamed recordset of a long-lived connection.
  list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
  bind();
}

// Runs once, before the first fetch. It first settles for each column whether it is bound, then
// derives the block size from the total width, and only then allocates and binds, since the
// buffers depend on the block size.
void OdbcCursor::bind() {
  bool pieces = false;  // a column is read in pieces: one row per fetch
  // Text and bytes are bound only where a value longer than its declared size
  // can be read again from its row; that takes one row per fetch unless the
  // driver reads from any row of a block.
  bool bind_text = (s_->getdata_ & (SQL_GD_BLOCK | SQL_GD_BOUND)) != 0;
  bool blocks = true;
  size_t row_bytes = 0;
  for (auto& c : columns_) {
    // Without SQL_GD_ANY_COLUMN, pieces may only be read after the bound columns.
    if (pieces && !(s_->getdata_ & SQL_GD_ANY_COLUMN)) continue;
    if (SQLSMALLINT ct = fixed_c_type(c.sql_type)) {
      c.c_type = ct;
      c.width = fixed_width(ct);
    } else if (bind_text && !long_type(c.sql_type) && c.sql_type != SQL_GUID && c.sql_type != -150 &&
               (text_type(c.type) || binary_type(c.type))) {
      long size = c.size;  // bound when the driver declares a sensible size
      if (size > 0 && size <= kBoundText) {
        c.c_type = binary_type(c.type) ? SQL_C_BINARY : SQL_C_WCHAR;
        // Wide text needs two bytes per character and a terminator: a size of 100 gives 202 bytes.
        c.width = c.c_type == SQL_C_BINARY ? static_cast<size_t>(size) : (static_cast<size_t>(size) + 1) * 2;
        // If one of its values turned out too long, it could not be read again from inside a
        // block, so the whole cursor goes row by row.
        if (!(s_->getdata_ & SQL_GD_BLOCK)) blocks = false;
      }
    }
    if (c.c_type == 0) pieces = true;
    row_bytes += c.width + sizeof(SQLLEN);
  }
  // As many rows as fit 64 KB, between 1 and 256. Five integer columns take 80 bytes a row where
  // SQLLEN has 8, so 819 would fit and 256 are taken; one text of 4000 characters takes 8010
  // bytes, which gives 8 rows.
  block_ = pieces || !blocks ? 1 : std::clamp<size_t>(kBlockBytes / std::max<size_t>(row_bytes, 1), 1, kBlockRows);
  SQLHSTMT h = st_->h;
  s_->check(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
            SQL_HANDLE_STMT, h, "SQLSetStmtAttr");
  s_->check(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block_), 0), SQL_HANDLE_STMT, h,
            "SQLSetStmtAttr");
  s_->check(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_HANDLE_STMT, h, "SQLSetStmtAttr");
  for (size_t i = 0; i < columns_.size(); ++i) {
    Column& c = columns_[i];
    if (c.c_type == 0) continue;
    // The driver writes to these addresses on each fetch, so neither vector may be resized after
    // SQLBindCol.
    c.buffer.assign(c.width * block_, '\0');
    c.indicators.assign(block_, 0);
    s_->check(SQLBindCol(h, static_cast<SQLUSMALLINT>(i + 1), c.c_type, c.buffer.data(), static_cast<SQLLEN>(c.width),
                         c.indicators.data()),
              SQL_HANDLE_STMT, h, "SQLBindCol");
  }
}

void OdbcCursor::bound_value(Value& out, Column& c, SQLUSMALLINT column, size_t row) {
  SQLLEN ind = c.indicators[row];
  const char* p = c.buffer.data() + row * c.width;
  // The text already in the row can be overwritten only if it has exactly the same byte length, as
  // a BSTR stores its length. Null and SQL_NO_TOTAL are negative and take the other way, as does a
  // value longer than the buffer.
  if (c.c_type == SQL_C_WCHAR && ind >= 0 && static_cast<size_t>(ind) <= c.width - 2 && out.vt == VT_BSTR &&
      SysStringByteLen(out.bstrVal) == static_cast<uint32_t>(ind)) {
    std::memcpy(out.bstrVal, p, static_cast<size_t>(ind));  // a text as long as the one it replaces
    return;
  }
  out = bound_value(c, column, row);
}

Value OdbcCursor::bound_value(Column& c, SQLUSMALLINT column, size_t row) {
  SQLLEN ind = c.indicators[row];
  const char* p = c.buffer.data() + row * c.width;
  if (c.c_type != SQL_C_WCHAR && c.c_type != SQL_C_BINARY) return fixed_value(c.sql_type, c.type, p, ind);
  if (ind == SQL_NULL_DATA) return Value::null();
  // What the buffer can hold of the value itself; wide text loses two bytes to the terminator.
  size_t room = c.c_type == SQL_C_WCHAR ? c.width - 2 : c.width;
  if (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > room) {
    // Longer than the column's declared size (some drivers let a value
    // outgrow it): read it whole from its row, or fail; never cut it.
    bool positioned = block_ == 1 || SQL_SUCCEEDED(SQLSetPos(st_->h, static_cast<SQLSETPOSIROW>(row + 1), SQL_POSITION,
                                                             SQL_LOCK_NO_CHANGE));
    if (positioned) {
      bool null = false;
      std::string bytes = s_->read_pieces(*st_, column, c.c_type, &null);
      if (null) return Value::null();
      if (c.c_type == SQL_C_BINARY) return Value::bytes(bytes.data(), bytes.size());
      return Value(std::u16string_view(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2));
    }
    throw ProviderError(DB_E_ERRORSOCCURRED, kSource,
                        "A value of column " + std::to_string(column) + " is longer than the column's declared size.");
  }
  if (c.c_type == SQL_C_BINARY) return Value::bytes(p, static_cast<size_t>(ind));
  return Value(std::u16string_view(reinterpret_cast<const char16_t*>(p), static_cast<size_t>(ind) / 2));
}

// The rows come in blocks of the cursor's own size, so the requested maximum is not used. The
// vector passed in is reused from call to call; when false is returned it is empty.
bool OdbcCursor::fetch(std::vector<Row>& rows, size_t) {
  if (!s_)
    throw ProviderError(static_cast<HRESULT>(adErrObjectClosed), kSource,
                        "The connection of this recordset was closed before its last row was read.");
  if (done_ || !st_) {
    rows.clear();
    return false;
  }
  SQLHSTMT h = st_->h;
  // Reset before the call, so an old count cannot be taken for that of the new block.
  fetched_ = 0;
  SQLRETURN rc = SQLFetch(h);
  s_->check(rc, SQL_HANDLE_STMT, h, "SQLFetch");
  if (rc == SQL_NO_DATA) {
    rows.clear();
    done_ = true;
    release();  // nothing more to read: the statement's resources go at once
    return false;
  }
  // The rows of the block left behind are overwritten in place: a row and
  // its texts are allocated again only when they do not fit.
  rows.resize(fetched_);
  for (size_t r = 0; r < fetched_; ++r) {
    Row& row = rows[r];
    row.resize(columns_.size());
    // Left to right again: the columns read with SQLGetData must be taken in ascending order.
    for (size_t i = 0; i < columns_.size(); ++i) {
      Column& c = columns_[i];
      auto column = static_cast<SQLUSMALLINT>(i + 1);
      if (c.c_type)
        bound_value(row[i], c, column, r);
      else
        row[i] = s_->read_value(*st_, column, c.sql_type, c.type);
    }
  }
  return true;
}

// Can be called repeatedly, and after detach() as well. Freeing the statement also releases the
// bindings into the buffers of this object, so it has to happen while they exist; the destructor
// calls it first.
void OdbcCursor::release() {
  st_.reset();
  done_ = true;
}

// ---- Row writes

std::string OdbcWriter::where(const std::vector<ColumnInfo>& cols, const Row& original, std::vector<Binding>& binds,
                              const std::vector<bool>* changed) {
  std::string w;
  for (size_t i = 0; i < cols.size(); ++i) {
    const ColumnInfo& c = cols[i];
    bool is_long = (c.attributes & adFldLong) != 0;
    // With a key, a changed column is added so that a second writer's change to it is noticed. For
    // an update of "price" in a table with key "id" this gives id = ? AND price = ?, with the old
    // price bound. Long columns are left out, as servers commonly refuse to compare them.
    bool wanted = by_key_ ? c.key || (changed && (*changed)[i] && !is_long) : !is_long;
    if (!wanted) continue;
    const std::string& name = c.base_column.empty() ? c.name : c.base_column;
    if (!w.empty()) w += " AND ";
    // In SQL a comparison with null is not true, not even for null, so IS NULL is needed; it takes
    // no mark, and no binding is added.
    if (original[i].is_empty_or_null()) {
      w += s_->quoted(name) + " IS NULL";
    } else {
      w += s_->quoted(name) + " = ?";
      binds.push_back(make_binding(c.type, adParamInput, c.defined_size, c.precision, c.scale, original[i]));
    }
  }
  // An empty condition would make the statement touch every row of the table.
  if (w.empty()) throw ProviderError(DB_E_NOTSUPPORTED, kSource, "The row cannot be identified for writing.");
  return w;
}

// Without a key, rows with equal values cannot be told apart, and one write would hit them all.
// Counting first turns that into an error. The bindings come by value, because the caller needs
// its own for the write that follows.
void OdbcWriter::require_single_row(const std::string& where_text, std::vector<Binding> binds) {
  if (by_key_) return;
  Stmt st;
  s_->run(st, "SELECT COUNT(*) FROM " + table_ + " WHERE " + where_text, binds, -1);
  RowSet rs = s_->fetch(st, false);
  long n = rs.rows.empty() ? 0 : rs.rows[0][0].as_i4();
  if (n != 1)
    throw ProviderError(DB_E_CONCURRENCYVIOLATION, kSource,
                        n == 0 ? "Row cannot be located for updating. Some values may have been changed since it was last read."
                               : "The row to write cannot be told apart from others with the same values.");
}

void OdbcWriter::insert_row(const std::vector<ColumnInfo>& cols, Row& values, const std::vector<bool>& assigned) {
  std::string names, marks;
  std::vector<Binding> binds;
  for (size_t i = 0; i < cols.size(); ++i) {
    // Columns without an assigned value are left out, so the server fills in their defaults or
    // identity values; sending null would override a default.
    if (!assigned[i]) continue;
    const std::string& name = cols[i].base_column.empty() ? cols[i].name : cols[i].base_column;
    names += (names.empty() ? "" : ", ") + s_->quoted(name);
    marks += marks.empty() ? "?" : ", ?";
    binds.push_back(make_binding(cols[i].type, adParamInput, cols[i].defined_size, cols[i].precision, cols[i].scale, values[i]));
  }
  // With no column assigned, an empty list with empty VALUES is not accepted everywhere, so the
  // standard form for a row of defaults is used.
  std::string sql = names.empty() ? "INSERT INTO " + table_ + " DEFAULT VALUES"
                                  : "INSERT INTO " + table_ + " (" + names + ") VALUES (" + marks + ")";
  Stmt st;
  s_->run(st, sql, binds, -1);
  // The count is not needed, but reading through all results brings up errors that come after the
  // first one.
  s_->written_rows(st);
}

void OdbcWriter::update_row(const std::vector<ColumnInfo>& cols, const Row& original, const Row& values,
                            const std::vector<bool>& changed) {
  std::string set;
  std::vector<Binding> binds;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (!changed[i]) continue;
    const std::string& name = cols[i].base_column.empty() ? cols[i].name : cols[i].base_column;
    set += (set.empty() ? "" : ", ") + s_->quoted(name) + " = ?";
    binds.push_back(make_binding(cols[i].type, adParamInput, cols[i].defined_size, cols[i].precision, cols[i].scale, values[i]));
  }
  // Nothing changed means nothing to send, and an UPDATE without a SET list would be a syntax
  // error.
  if (set.empty()) return;
  std::vector<Binding> wb;
  std::string w = where(cols, original, wb, &changed);
  require_single_row(w, wb);
  // The marks of SET come before those of WHERE in the text, and binding goes by position, so the
  // condition's values have to follow.
  for (auto& b : wb) binds.push_back(std::move(b));
  Stmt st;
  s_->run(st, "UPDATE " + table_ + " SET " + set + " WHERE " + w, binds, -1);
  // No row means that the key is gone or an original value no longer matches: someone else changed
  // or deleted the row since it was read.
  if (s_->written_rows(st) == 0)
    throw ProviderError(DB_E_CONCURRENCYVIOLATION, kSource,
                        "Row cannot be located for updating. Some values may have been changed since it was last read.");
}

void OdbcWriter::delete_row(const std::vector<ColumnInfo>& cols, const Row& original) {
  std::vector<Binding> binds;
  // No changed list is passed, so with a key the row is deleted by the key alone, even if other
  // columns were changed meanwhile.
  std::string w = where(cols, original, binds);
  require_single_row(w, binds);
  Stmt st;
  s_->run(st, "DELETE FROM " + table_ + " WHERE " + w, binds, -1);
  if (s_->written_rows(st) == 0)
    throw ProviderError(DB_E_CONCURRENCYVIOLATION, kSource,
                        "Row cannot be located for deleting. Some values may have been changed since it was last read.");
}

// ---- Schema rowsets

struct Out {
  const char* name;
  DataTypeEnum type;
};

RowSet make_rowset(const std::vector<Out>& cols) {
  RowSet rs;
  for (const auto& c : cols) {
    ColumnInfo ci;
    ci.name = c.name;
    ci.type = c.type;
    ci.attributes = adFldIsNullable | adFldMayBeNull;
    rs.columns.push_back(ci);
  }
  return rs;
}

// A restriction that is missing, empty or null comes back as an empty text, which the code below
// takes as "any".
std::string restriction(const std::vector<Value>& r, size_t i) {
  if (i >= r.size() || r[i].is_empty_or_null()) return {};
  return r[i].as_string();
}

Value text_or_null(const Value& v) { return v.is_empty_or_null() ? Value::null() : Value(v.as_string()); }
Value i4_or_null(const Value& v) { return v.is_empty_or_null() ? Value::null() : Value(v.as_i4()); }
Value i2_or_null(const Value& v) { return v.is_empty_or_null() ? Value::null() : Value(v.as_i2()); }

// An empty wish matches every value. The comparison ignores case, since servers differ in how they
// store names.
bool equal_ci(const Value& v, const std::string& want) {
  if (want.empty()) return true;
  return strcasecmp(v.as_string().c_str(), want.c_str()) == 0;
}

// A rule the driver does not give becomes an empty text; any code not listed, including restrict,
// reads as NO ACTION.
std::string rule_text(const Value& v) {
  if (v.is_empty_or_null()) return {};
  switch (v.as_i4()) {
    case SQL_CASCADE: return "CASCADE";
    case SQL_SET_NULL: return "SET NULL";
    case SQL_SET_DEFAULT: return "SET DEFAULT";
    default: return "NO ACTION";
  }
}

RowSet OdbcSession::open_schema(long schema, const std::vector<Value>& r) { return catalog(schema, r); }

RowSet OdbcSession::catalog(long schema, const std::vector<Value>& r) {
  // Catalogue arguments: null for "any"; patterns are narrowed to exact
  // matches afterwards, since schema restrictions are exact.
  struct Arg {
    std::u16string w;
    bool set = false;
    // Null and an empty text differ in catalogue calls: null leaves the argument open, an empty
    // text asks for objects without that qualifier. The pointer goes into w, so an Arg must
    // outlive the call.
    SQLWCHAR* p() { return set ? reinterpret_cast<SQLWCHAR*>(w.data()) : nullptr; }
    SQLSMALLINT n() const { return set ? static_cast<SQLSMALLINT>(w.size()) : 0; }
  };
  auto arg = [](const std::string& s) {
    Arg a;
    a.set = !s.empty();
    a.w = kvcom::widen(s, CP_ACP);
    return a;
  };
  // Wraps one catalogue call: it makes a statement, checks the code the call returns and reads all
  // rows. The callback gets the handle, and its arguments have to live until it returns.
  auto run_catalog = [&](auto&& call) {
    Stmt st;
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st.h), SQL_HANDLE_DBC, dbc_, "SQLAllocHandle");
    check(call(st.h), SQL_HANDLE_STMT, st.h, "catalog function");
    return fetch(st, false);
  };
  // For the functions that work on one table at a time. Only the type TABLE is listed, so views
  // are left out.
  auto table_names = [&](const std::string& cat, const std::string& sch) {
    Arg c = arg(cat), s = arg(sch);
    std::u16string types = u"TABLE";
    RowSet t = run_catalog([&](SQLHSTMT h) {
      return SQLTablesW(h, c.p(), c.n(), s.p(), s.n(), nullptr, 0, reinterpret_cast<SQLWCHAR*>(types.data()),
                        static_cast<SQLSMALLINT>(types.size()));
    });
    std::vector<std::array<std::string, 3>> out;
    for (auto& row : t.rows) out.push_back({row[0].as_string(), row[1].as_string(), row[2].as_string()});
    return out;
  };

  switch (schema) {
    case 20: {  // tables
      std::string cat = restriction(r, 0), sch = restriction(r, 1), tab = restriction(r, 2), typ = restriction(r, 3);
      Arg c = arg(cat), s = arg(sch), t = arg(tab), y = arg(typ);
      RowSet in = run_catalog([&](SQLHSTMT h) { return SQLTablesW(h, c.p(), c.n(), s.p(), s.n(), t.p(), t.n(), y.p(), y.n()); });
      RowSet out = make_rowset({{"TABLE_CATALOG", adVarWChar}, {"TABLE_SCHEMA", adVarWChar}, {"TABLE_NAME", adVarWChar},
                                {"TABLE_TYPE", adVarWChar}, {"TABLE_GUID", adGUID}, {"DESCRIPTION", adVarWChar},
                                {"TABLE_PROPID", adInteger}, {"DATE_CREATED", adDate}, {"DATE_MODIFIED", adDate}});
      for (auto& row : in.rows) {
        // In a catalogue pattern an underscore stands for any character, so asking for "my_tab"
        // can also bring "myXtab"; this test drops it.
        if (!equal_ci(row[2], tab) || !equal_ci(row[3], typ) || !equal_ci(row[1], sch)) continue;
        // ODBC gives catalogue, schema, name, type and remarks; the remarks fill DESCRIPTION, and
        // the columns ODBC has nothing for are null.
        out.rows.push_back({text_or_null(row[0]), text_or_null(row[1]), text_or_null(row[2]), text_or_null(row[3]),
                            Value::null(), text_or_null(row[4]), Value::null(), Value::null(), Value::null()});
      }
      return out;
    }
    case 4: {  // columns
      std::string cat = restriction(r, 0), sch = restriction(r, 1), tab = restriction(r, 2), col = restriction(r, 3);
      Arg c = arg(cat), s = arg(sch), t = arg(tab), k = arg(col);
      RowSet in = run_catalog([&](SQLHSTMT h) { return SQLColumnsW(h, c.p(), c.n(), s.p(), s.n(), t.p(), t.n(), k.p(), k.n()); });
      RowSet out = make_rowset({{"TABLE_CATALOG", adVarWChar}, {"TABLE_SCHEMA", adVarWChar}, {"TABLE_NAME", adVarWChar},
                                {"COLUMN_NAME", adVarWChar}, {"COLUMN_GUID", adGUID}, {"COLUMN_PROPID", adInteger},
                                {"ORDINAL_POSITION", adInteger}, {"COLUMN_HASDEFAULT", adBoolean},
                                {"COLUMN_DEFAULT", adVarWChar}, {"COLUMN_FLAGS", adInteger}, {"IS_NULLABLE", adBoolean},
                                {"DATA_TYPE", adSmallInt}, {"TYPE_GUID", adGUID}, {"CHARACTER_MAXIMUM_LENGTH", adInteger},
                                {"CHARACTER_OCTET_LENGTH", adInteger}, {"NUMERIC_PRECISION", adSmallInt},
                                {"NUMERIC_SCALE", adSmallInt}, {"DATETIME_PRECISION", adInteger},
                                {"CHARACTER_SET_CATALOG", adVarWChar}, {"CHARACTER_SET_SCHEMA", adVarWChar},
                                {"CHARACTER_SET_NAME", adVarWChar}, {"COLLATION_CATALOG", adVarWChar},
                                {"COLLATION_SCHEMA", adVarWChar}, {"COLLATION_NAME", adVarWChar},
                                {"DOMAIN_CATALOG", adVarWChar}, {"DOMAIN_SCHEMA", adVarWChar}, {"DOMAIN_NAME", adVarWChar},
                                {"DESCRIPTION", adVarWChar}});
      for (auto& row : in.rows) {
        if (!equal_ci(row[2], tab) || !equal_ci(row[3], col) || !equal_ci(row[1], sch)) continue;
        SQLSMALLINT sql_type = static_cast<SQLSMALLINT>(row[4].as_i4());
        std::string type_name = row[5].as_string();
        std::string lower = type_name;
        for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        long dbtype = schema_type(sql_type, type_name);
        bool nullable = !row[10].is_empty_or_null() && row[10].as_i4() == SQL_NULLABLE;
        // An ordinary nullable varchar gets 0x4, 0x20 and 0x40, together 100; an integer identity
        // column that is not nullable gets 0x10 alone, 16.
        long flags = 0;
        if (lower.find("identity") == std::string::npos) flags |= 0x4;  // writable
        if (fixed_type(sql_type) || (dbtype != adChar && dbtype != adWChar && dbtype != adBinary)) flags |= 0x10;
        if (nullable) flags |= 0x20 | 0x40;
        if (long_type(sql_type)) flags |= 0x80;
        bool chars = dbtype == adChar || dbtype == adWChar || dbtype == adBinary;
        // Decides whether the size in row[6] is a precision. For text and bytes it is a length,
        // and for dates it is a display width that has no column here.
        bool numeric = !chars && dbtype != adDBTimeStamp && dbtype != adDBDate && dbtype != adDBTime &&
                       dbtype != adBoolean && dbtype != adGUID;
        // ODBC writes a missing default as the word NULL.
        Value def = row.size() > 12 ? text_or_null(row[12]) : Value::null();
        if (!def.is_null() && strcasecmp(def.as_string().c_str(), "NULL") == 0) def = Value::null();
        // The order must follow make_rowset() above exactly, because values are matched to columns
        // by position alone.
        out.rows.push_back({text_or_null(row[0]), text_or_null(row[1]), text_or_null(row[2]), text_or_null(row[3]),
                            Value::null(), Value::null(), row.size() > 16 ? i4_or_null(row[16]) : Value::null(),
                            Value(!def.is_null()), def, Value(int32_t(flags)), Value(nullable),
                            Value(int16_t(dbtype)), Value::null(), chars ? i4_or_null(row[6]) : Value::null(),
                            chars ? (row.size() > 15 ? i4_or_null(row[15]) : Value::null()) : Value::null(),
                            numeric ? i2_or_null(row[6]) : Value::null(),
                            (dbtype == adNumeric || dbtype == adDecimal) ? i2_or_null(row[8]) : Value::null(),
                            Value::null(), Value::null(), Value::null(), Value::null(), Value::null(), Value::null(),
                            Value::null(), Value::null(), Value::null(),
                            dbtype == adUserDefined ? Value(type_name) : Value::null(), text_or_null(row[11])});
      }
      // Sorted by table and then by position, comparing numbers, so column 10 comes after 9. A
      // missing position counts as 0.
      std::stable_sort(out.rows.begin(), out.rows.end(), [](const Row& a, const Row& b) {
        std::string ta = a[2].as_string(), tb = b[2].as_string();
        if (ta != tb) return ta < tb;
        return (a[6].is_null() ? 0 : a[6].as_i4()) < (b[6].is_null() ? 0 : b[6].as_i4());
      });
      return out;
    }
    case 12: {  // indexes
      // Here the table is the fifth restriction, index 4; the fourth one is not used.
      std::string cat = restriction(r, 0), sch = restriction(r, 1), idx = restriction(r, 2), tab = restriction(r, 4);
      RowSet out = make_rowset({{"TABLE_CATALOG", adVarWChar}, {"TABLE_SCHEMA", adVarWChar}, {"TABLE_NAME", adVarWChar},
                                {"INDEX_CATALOG", adVarWChar}, {"INDEX_SCHEMA", adVarWChar}, {"INDEX_NAME", adVarWChar},
                                {"PRIMARY_KEY", adBoolean}, {"UNIQUE", adBoolean}, {"CLUSTERED", adBoolean},
                                {"TYPE", adSmallInt}, {"FILL_FACTOR", adInteger}, {"INITIAL_SIZE", adInteger},
                                {"NULLS", adInteger}, {"SORT_BOOKMARKS", adBoolean}, {"AUTO_UPDATE", adBoolean},
                                {"NULL_COLLATION", adInteger}, {"ORDINAL_POSITION", adInteger}, {"COLUMN_NAME", adVarWChar},
                                {"COLUMN_GUID", adGUID}, {"COLUMN_PROPID", adInteger}, {"COLLATION", adSmallInt},
                                {"CARDINALITY", adBigInt}, {"PAGES", adInteger}, {"FILTER_CONDITION", adVarWChar},
                                {"INTEGRATED", adBoolean}});
      std::vector<std::array<std::string, 3>> tables;
      // SQLStatistics and SQLPrimaryKeys need a table name, so without one each table of the
      // schema is asked in turn, with two calls for each.
      if (!tab.empty()) tables.push_back({cat, sch, tab});
      else tables = table_names(cat, sch);
      for (auto& [tc, ts, tn] : tables) {
        Arg c = arg(tc), s = arg(ts), t = arg(tn);
        RowSet pk = run_catalog([&](SQLHSTMT h) { return SQLPrimaryKeysW(h, c.p(), c.n(), s.p(), s.n(), t.p(), t.n()); });
        // ODBC does not mark the primary key among the indexes; it is recognised by an index
        // bearing the name of the key, so a driver that gives no key name reports none as primary.
        std::string pk_name = pk.rows.empty() || pk.rows[0].size() < 6 ? std::string() : pk.rows[0][5].as_string();
        RowSet in = run_catalog([&](SQLHSTMT h) {
          return SQLStatisticsW(h, c.p(), c.n(), s.p(), s.n(), t.p(), t.n(), SQL_INDEX_ALL, SQL_QUICK);
        });
        for (auto& row : in.rows) {
          // SQLStatistics mixes a row about the table itself into the indexes; it has no index
          // name or column and is passed over.
          if (row[6].is_empty_or_null() || row[6].as_i4() == SQL_TABLE_STAT) continue;
          if (!equal_ci(row[5], idx) || !equal_ci(row[2], tn)) continue;
          int type = row[6].as_i4();
          std::string name = row[5].as_string();
          bool primary = !pk_name.empty() && name == pk_name;
          std::string order = row[9].as_string();
          out.rows.push_back({text_or_null(row[0]), text_or_null(row[1]), text_or_null(row[2]), text_or_null(row[4]),
                              Value::null(), text_or_null(row[5]), Value(primary),
                              Value(!row[3].is_empty_or_null() && row[3].as_i4() == 0),
                              Value(type == SQL_INDEX_CLUSTERED), Value(int16_t(type == SQL_INDEX_HASHED ? 2 : 1)),
                              Value::null(), Value::null(), Value::null(), Value(false), Value(true), Value::null(),
                              i4_or_null(row[7]), text_or_null(row[8]), Value::null(), Value::null(),
                              Value(int16_t(order == "D" ? 2 : 1)),
                              row[10].is_empty_or_null() ? Value::null() : Value(row[10].as_i8()),
                              i4_or_null(row[11]), text_or_null(row[12]), Value::null()});
        }
      }
      return out;
    }
    case 27: {  // foreign keys
      std::string pc = restriction(r, 0), ps = restriction(r, 1), pt = restriction(r, 2);
      std::string fc = restriction(r, 3), fs = restriction(r, 4), ft = restriction(r, 5);
      RowSet out = make_rowset({{"PK_TABLE_CATALOG", adVarWChar}, {"PK_TABLE_SCHEMA", adVarWChar},
                                {"PK_TABLE_NAME", adVarWChar}, {"PK_COLUMN_NAME", adVarWChar}, {"PK_COLUMN_GUID", adGUID},
                                {"PK_COLUMN_PROPID", adInteger}, {"FK_TABLE_CATALOG", adVarWChar},
                                {"FK_TABLE_SCHEMA", adVarWChar}, {"FK_TABLE_NAME", adVarWChar},
                                {"FK_COLUMN_NAME", adVarWChar}, {"FK_COLUMN_GUID", adGUID}, {"FK_COLUMN_PROPID", adInteger},
                                {"ORDINAL", adInteger}, {"UPDATE_RULE", adVarWChar}, {"DELETE_RULE", adVarWChar},
                                {"PK_NAME", adVarWChar}, {"FK_NAME", adVarWChar}, {"DEFERRABILITY", adSmallInt}});
      std::vector<std::array<std::string, 3>> fk_tables;
      // One side is enough for a single call: with only the primary table given, ODBC returns the
      // foreign keys of all tables that refer to it. With neither, each table is asked for its own
      // foreign keys.
      if (!ft.empty() || !pt.empty()) fk_tables.push_back({fc, fs, ft});
      else fk_tables = table_names(fc, fs);
      for (auto& [tc, ts, tn] : fk_tables) {
        Arg a = arg(pc), b = arg(ps), c = arg(pt), d = arg(tc), e = arg(ts), f = arg(tn);
        RowSet in = run_catalog([&](SQLHSTMT h) {
          return SQLForeignKeysW(h, a.p(), a.n(), b.p(), b.n(), c.p(), c.n(), d.p(), d.n(), e.p(), e.n(), f.p(), f.n());
        });
        for (auto& row : in.rows) {
          if (!equal_ci(row[2], pt) || !equal_ci(row[6], tn)) continue;
          out.rows.push_back({text_or_null(row[0]), text_or_null(row[1]), text_or_null(row[2]), text_or_null(row[3]),
                              Value::null(), Value::null(), text_or_null(row[4]), text_or_null(row[5]),
                              text_or_null(row[6]), text_or_null(row[7]), Value::null(), Value::null(), i4_or_null(row[8]),
                              Value(rule_text(row[9])), Value(rule_text(row[10])), text_or_null(row[12]),
                              text_or_null(row[11]), i2_or_null(row[13])});
        }
      }
      return out;
    }
    case 28: {  // primary keys
      std::string cat = restriction(r, 0), sch = restriction(r, 1), tab = restriction(r, 2);
      RowSet out = make_rowset({{"TABLE_CATALOG", adVarWChar}, {"TABLE_SCHEMA", adVarWChar}, {"TABLE_NAME", adVarWChar},
                                {"COLUMN_NAME", adVarWChar}, {"COLUMN_GUID", adGUID}, {"COLUMN_PROPID", adInteger},
                                {"ORDINAL", adInteger}, {"PK_NAME", adVarWChar}});
      std::vector<std::array<std::string, 3>> tables;
      // SQLPrimaryKeys takes no pattern and needs one table, so an open restriction is worked off
      // table by table. A table without a primary key adds no rows.
      if (!tab.empty()) tables.push_back({cat, sch, tab});
      else tables = table_names(cat, sch);
      for (auto& [tc, ts, tn] : tables) {
        Arg c = arg(tc), s = arg(ts), t = arg(tn);
        RowSet in = run_catalog([&](SQLHSTMT h) { return SQLPrimaryKeysW(h, c.p(), c.n(), s.p(), s.n(), t.p(), t.n()); });
        for (auto& row : in.rows)
          out.rows.push_back({text_or_null(row[0]), text_or_null(row[1]), text_or_null(row[2]), text_or_null(row[3]),
                              Value::null(), Value::null(), i4_or_null(row[4]), text_or_null(row[5])});
      }
      return out;
    }
    case 16: {  // procedures
      std::string cat = restriction(r, 0), sch = restriction(r, 1), name = restriction(r, 2);
      Arg c = arg(cat), s = arg(sch), n = arg(name);
      RowSet in = run_catalog([&](SQLHSTMT h) { return SQLProceduresW(h, c.p(), c.n(), s.p(), s.n(), n.p(), n.n()); });
      RowSet out = make_rowset({{"PROCEDURE_CATALOG", adVarWChar}, {"PROCEDURE_SCHEMA", adVarWChar},
                                {"PROCEDURE_NAME", adVarWChar}, {"PROCEDURE_TYPE", adSmallInt},
                                {"PROCEDURE_DEFINITION", adVarWChar}, {"DESCRIPTION", adVarWChar},
                                {"DATE_CREATED", adDate}, {"DATE_MODIFIED", adDate}});
      for (auto& row : in.rows) {
        if (!equal_ci(row[1], sch)) continue;
        // The two numberings are one apart: ODBC has 0 for unknown, 1 for a procedure and 2 for a
        // function, the rowset 1, 2 and 3. A missing type counts as unknown.
        Value type = row.size() > 7 && !row[7].is_empty_or_null() ? Value(int16_t(row[7].as_i4() + 1)) : Value(int16_t(1));
        out.rows.push_back({text_or_null(row[0]), text_or_null(row[1]), text_or_null(row[2]), type, Value::null(),
                            row.size() > 6 ? text_or_null(row[6]) : Value::null(), Value::null(), Value::null()});
      }
      return out;
    }
    case 5: {  // check constraints: ODBC has no catalogue function for them
      // This works only on servers that offer the INFORMATION_SCHEMA views; others answer with an
      // error, which run() raises.
      std::string sql =
          "SELECT CONSTRAINT_CATALOG, CONSTRAINT_SCHEMA, CONSTRAINT_NAME, CHECK_CLAUSE FROM "
          "INFORMATION_SCHEMA.CHECK_CONSTRAINTS";
      std::vector<Binding> binds;
      static const char* names[] = {"CONSTRAINT_CATALOG", "CONSTRAINT_SCHEMA", "CONSTRAINT_NAME"};
      std::string where;
      for (size_t i = 0; i < 3; ++i) {
        std::string v = restriction(r, i);
        if (v.empty()) continue;
        where += (where.empty() ? " WHERE " : " AND ") + std::string(names[i]) + " = ?";
        // The restriction is bound, not pasted into the text. The mark and the binding are added
        // together, so a skipped restriction does not shift the positions of the others.
        binds.push_back(make_binding(adVarWChar, adParamInput, 128, 0, 0, Value(v)));
      }
      Stmt st;
      run(st, sql + where, binds, -1);
      RowSet in = fetch(st, false);
      RowSet out = make_rowset({{"CONSTRAINT_CATALOG", adVarWChar}, {"CONSTRAINT_SCHEMA", adVarWChar},
                                {"CONSTRAINT_NAME", adVarWChar}, {"CHECK_CLAUSE", adVarWChar}, {"DESCRIPTION", adVarWChar}});
      for (auto& row : in.rows)
        out.rows.push_back({text_or_null(row[0]), text_or_null(row[1]), text_or_null(row[2]), text_or_null(row[3]),
                            Value::null()});
      return out;
    }
    default:
      throw ProviderError(DB_E_NOTSUPPORTED, kSource, "The schema rowset " + std::to_string(schema) + " is not supported.");
  }
}

class OdbcProvider : public Provider {
 public:
  std::string name() const override { return "odbc"; }
  // The session starts without a connection and is of use only after open(). Sessions share the
  // process's ODBC environment, but each has its own connection handle.
  std::unique_ptr<Session> create_session() override { return std::make_unique<OdbcSession>(); }
};

}  // namespace

std::shared_ptr<Provider> make_odbc_provider() { return std::make_shared<OdbcProvider>(); }

}  // namespace kvado
