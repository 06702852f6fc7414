/*
 * Implements ADO-style connections, commands, parameters, fields and recordsets on top of a
 * provider's session. Connection::Open creates the session; Connection::Execute, Command::Execute
 * and Recordset::Open each build a CommandRequest, run it there and hand the resulting rows to
 * Recordset::attach. Rows, position and pending edit live in one CursorData shared with the Field
 * objects, so a Field works on whichever row is current when it is used. Edits stay in memory
 * until Update gives them to the row writer, and moving away from the row calls Update first. A
 * streaming result keeps one block of rows, which refill replaces.
 */
#include "kvado/ado.h"

#include "kvado/connect_string.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace kvado {

constexpr HRESULT DB_E_DELETEDROW = static_cast<HRESULT>(0x80040E23u);
constexpr HRESULT DB_E_CANTFETCHBACKWARDS = static_cast<HRESULT>(0x80040E24u);
constexpr HRESULT DB_E_NOCOMMAND = static_cast<HRESULT>(0x80040E0Cu);

// The rows and the position of one recordset, shared with its Field objects.
struct CursorData {
  // False until attach succeeds and again after Close; Field objects that outlive the rowset test
  // it before they index into rows.
  bool open = false;
  RowSet rows;
  // Runs parallel to rows.rows. A deleted row is only flagged, so the indexes of the rows behind
  // it do not shift, and every move has to step over flagged rows.
  std::vector<bool> deleted;
  long pos = 0;  // -1 before the first row, rows.size() after the last
  long cursor_type = adOpenForwardOnly;
  long lock_type = adLockReadOnly;
  // Shared ownership: an open recordset keeps its Connection object alive, though not its session.
  ConnectionPtr connection;
  // The connection's generation when the rows were attached. Update and Delete compare it with the
  // present one, so rows read before a Close and reopen are not written through the new session.
  uint64_t generation = 0;
  long edit = adEditNone;
  // Copy of the row before its first change: CancelUpdate restores it, and Update passes it to the
  // writer beside the new row. Empty while a new row is being added.
  Row original;
  // One flag per column, set by the Field setters, telling the writer which columns were assigned.
  std::vector<bool> changed;
  // Where CancelUpdate puts the position back when an added row is dropped.
  long add_return_pos = 0;
  // The row the offsets in chunk_offset belong to; -1 makes the next GetChunk start from the
  // beginning.
  long chunk_row = -1;
  std::vector<size_t> chunk_offset;
  std::vector<bool> append_started;
  // The row that append_started refers to; -1 makes the next AppendChunk replace the value instead
  // of extending it.
  long append_row = -1;
  // A streaming cursor holds one block: rows[0] is row base + 1 of the result.
  long base = 0;
  // True when no further block can be fetched. For a result that is not streaming it is true from
  // the start.
  bool exhausted = true;
  // Receives the next block during refill, then takes over the old block by a swap.
  std::vector<Row> spare;

  long count() const { return static_cast<long>(rows.rows.size()); }
  bool streaming() const { return rows.streaming && rows.cursor != nullptr; }
  // While blocks remain to be fetched the result does not count as empty, even if every row of the
  // held block is deleted. Once exhausted, no visible row means that bof and eof are both true,
  // whatever pos says.
  bool empty_visible() const {
    if (!exhausted) return false;
    for (bool d : deleted)
      if (!d) return false;
    return true;
  }
  bool bof() const { return pos < 0 || empty_visible(); }
  bool eof() const { return pos >= count() || empty_visible(); }
  // Needs both a lock type that permits changes and a writer; Open and OpenSchema drop the writer
  // for read-only results.
  bool updatable() const { return lock_type != adLockReadOnly && rows.writer != nullptr; }
};

namespace {

bool same_name(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

constexpr const char* kNoCurrentRecord =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
    "requires a current record.";

[[noreturn]] void fail(HRESULT hr, const std::string& source, const std::string& description) {
  throw kvcom::ComError(hr, source, description);
}

[[noreturn]] void item_not_found(const std::string& source) {
  fail(adErrItemNotFound, source, "Item cannot be found in the collection corresponding to the requested name or ordinal.");
}
[[noreturn]] void item_not_found(const std::string& source, const std::string& name) {
  fail(adErrItemNotFound, source, "Item cannot be found in the collection corresponding to the requested name or ordinal: \"" + name + "\".");
}

// A collection's item by name, without regard to case, or by ordinal.
template <typename Ptr>
Ptr item_named(const std::vector<Ptr>& items, const std::string& name, const char* source) {
  for (const auto& p : items)
    if (same_name(p->Name(), name)) return p;
  item_not_found(source, name);
}
// Ordinals start at 0; a negative or too large index raises adErrItemNotFound instead of reaching
// the vector.
template <typename Ptr>
Ptr item_at(const std::vector<Ptr>& items, long index, const char* source) {
  if (index < 0 || index >= static_cast<long>(items.size())) item_not_found(source);
  return items[index];
}

bool is_text(DataTypeEnum t) {
  switch (t) {
    case adBSTR: case adChar: case adWChar: case adVarChar: case adVarWChar: case adLongVarChar:
    case adLongVarWChar: return true;
    default: return false;
  }
}
bool is_wide(DataTypeEnum t) {
  return t == adBSTR || t == adWChar || t == adVarWChar || t == adLongVarWChar;
}
bool is_binary(DataTypeEnum t) { return t == adBinary || t == adVarBinary || t == adLongVarBinary; }

// The variant type a field of this type holds; VT_EMPTY where any will do.
VARTYPE field_vartype(DataTypeEnum t) {
  switch (t) {
    case adSmallInt: return VT_I2;
    case adInteger: return VT_I4;
    case adBigInt: return VT_I8;
    case adTinyInt: return VT_I2;
    case adUnsignedTinyInt: return VT_UI1;
    case adUnsignedSmallInt: return VT_I4;
    case adUnsignedInt: return VT_I8;
    case adSingle: case adDouble: return VT_R8;
    case adCurrency: return VT_CY;
    case adDecimal: case adNumeric: case adVarNumeric: return VT_DECIMAL;
    case adBoolean: return VT_BOOL;
    case adDate: case adDBDate: case adDBTime: case adDBTimeStamp: return VT_DATE;
    default:
      if (is_text(t)) return VT_BSTR;
      if (is_binary(t)) return VT_ARRAY | VT_UI1;
      return VT_EMPTY;
  }
}

// Folds A to Z alone; other letters keep their case, so comparisons in matches are case-blind for
// ASCII only.
std::string lower_ascii(std::u16string_view s) {
  std::string out = kvcom::narrow(s, CP_UTF8);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Both '%' and '*' stand for any run of characters, including none; there is no single-character
// wildcard. With text "abc" and pattern "a%c", the 'a' matches, then the rest "c" is tried at "bc"
// and at "c", where it succeeds. Callers lower both strings first.
bool like_match(const std::string& text, const std::string& pattern, size_t ti = 0, size_t pi = 0) {
  while (pi < pattern.size()) {
    char p = pattern[pi];
    if (p == '%' || p == '*') {
      // k may equal the text's length, so that a trailing wildcard also matches an empty rest.
      for (size_t k = ti; k <= text.size(); ++k)
        if (like_match(text, pattern, k, pi + 1)) return true;
      return false;
    }
    if (ti >= text.size() || text[ti] != p) return false;
    ++ti;
    ++pi;
  }
  return ti == text.size();
}

// One parsed comparison for Find. When is_null is set, value is unused and only "=" and "<>" can
// match.
struct Criteria {
  std::string column;
  std::string op;
  Value value;
  bool is_null = false;
};

// Parses exactly one comparison: column, operator, value. "[Last Name] >= 'O''Hara'" gives the
// column Last Name, the operator ">=" and the text O'Hara. Bad syntax throws std::invalid_argument
// and a failed conversion may throw ComError; Find turns both into adErrInvalidArgument.
Criteria parse_criteria(const std::string& c) {
  Criteria out;
  size_t i = 0, n = c.size();
  auto skip = [&] { while (i < n && (c[i] == ' ' || c[i] == '\t')) ++i; };
  skip();
  // Brackets allow a column name with spaces or operator characters; without them the name ends at
  // the first of these.
  if (i < n && c[i] == '[') {
    size_t e = c.find(']', i);
    if (e == std::string::npos) throw std::invalid_argument("bracket");
    out.column = c.substr(i + 1, e - i - 1);
    i = e + 1;
  } else {
    size_t s = i;
    while (i < n && c[i] != ' ' && c[i] != '\t' && c[i] != '=' && c[i] != '<' && c[i] != '>' && c[i] != '!') ++i;
    out.column = c.substr(s, i - s);
  }
  skip();
  if (out.column.empty()) throw std::invalid_argument("column");
  // The two-character operators must come first: otherwise "<= 5" would be taken as "<" with the
  // value "= 5".
  static const char* ops[] = {"<=", ">=", "<>", "!=", "=", "<", ">"};
  for (const char* op : ops) {
    size_t len = std::char_traits<char>::length(op);
    if (c.compare(i, len, op) == 0) {
      out.op = op;
      i += len;
      break;
    }
  }
  if (out.op.empty() && n - i >= 4 && strncasecmp(c.c_str() + i, "like", 4) == 0) {
    out.op = "like";
    i += 4;
  }
  // From here on "<>" is the one spelling of inequality, and matches tests for no other.
  if (out.op == "!=") out.op = "<>";
  if (out.op.empty()) throw std::invalid_argument("operator");
  skip();
  if (i >= n) throw std::invalid_argument("value");
  if (c[i] == '\'') {
    std::string v;
    ++i;
    bool closed = false;
    while (i < n) {
      if (c[i] == '\'') {
        // A doubled quote inside the text stands for one quote; a single one ends the value.
        if (i + 1 < n && c[i + 1] == '\'') { v += '\''; i += 2; continue; }
        ++i;
        closed = true;
        break;
      }
      v += c[i++];
    }
    if (!closed) throw std::invalid_argument("quote");
    out.value = Value(v);
  } else if (c[i] == '#') {
    size_t e = c.find('#', i + 1);
    if (e == std::string::npos) throw std::invalid_argument("date");
    out.value = Value(c.substr(i + 1, e - i - 1)).changed_to(VT_DATE);
    i = e + 1;
  } else {
    // An unquoted value runs to the end of the string, less trailing blanks. It is either the word
    // null in any case or something that converts to a number.
    size_t e = n;
    while (e > i && (c[e - 1] == ' ' || c[e - 1] == '\t')) --e;
    std::string v = c.substr(i, e - i);
    i = n;
    if (strcasecmp(v.c_str(), "null") == 0) {
      out.is_null = true;
    } else {
      Value t(v);
      out.value = t.changed_to(VT_R8);
    }
  }
  skip();
  // Text behind a quoted or dated value is refused, so "A = 'x' AND B = 'y'" is an error and not
  // half evaluated.
  if (i != n) throw std::invalid_argument("trailing text");
  return out;
}

// Booleans and dates count as numbers here, which makes matches compare them by their double
// value.
bool numeric_vt(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8:
    case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_DECIMAL:
    case VT_BOOL: case VT_DATE: return true;
    default: return false;
  }
}

// Decides whether one field value meets the criteria. An empty or null value meets none but a null
// test, so "<> 5" does not find rows where the column is null.
bool matches(const Value& v, const Criteria& c) {
  if (c.is_null) {
    bool null = v.is_empty_or_null();
    return c.op == "=" ? null : (c.op == "<>" ? !null : false);
  }
  if (v.is_empty_or_null()) return false;
  int cmp;
  if (c.op == "like") {
    return like_match(lower_ascii(v.as_wstring()), lower_ascii(c.value.as_wstring()));
  }
  // A quoted criterion is compared as text unless the field is numeric. Against the text "9", '10'
  // is the smaller because '1' sorts before '9'; against the number 9 it is converted and is the
  // larger.
  if (c.value.vt == VT_BSTR && !numeric_vt(v.vt)) {
    std::string a = lower_ascii(v.as_wstring()), b = lower_ascii(c.value.as_wstring());
    cmp = a < b ? -1 : (a > b ? 1 : 0);
  } else {
    double a, b;
    try {
      a = v.as_r8();
      b = c.value.as_r8();
    } catch (const kvcom::ComError&) {
      // A value that does not convert to a number is no match for any operator, "<>" included, and
      // does not stop the search.
      return false;
    }
    cmp = a < b ? -1 : (a > b ? 1 : 0);
  }
  if (c.op == "=") return cmp == 0;
  if (c.op == "<>") return cmp != 0;
  if (c.op == "<") return cmp < 0;
  if (c.op == ">") return cmp > 0;
  if (c.op == "<=") return cmp <= 0;
  // Only ">=" is left, as parse_criteria lets no other operator through.
  return cmp >= 0;
}

// The gate for access to the current row. The order matters: pos is a valid index into deleted and
// rows only after the closed, BOF and EOF tests have passed. The reference lasts until rows are
// added, removed or refilled.
Row& current_row(CursorData& d, const char* source) {
  if (!d.open) fail(adErrObjectClosed, source, "Operation is not allowed when the object is closed.");
  if (d.bof() || d.eof()) fail(adErrNoCurrentRecord, source, kNoCurrentRecord);
  if (d.deleted[d.pos]) fail(DB_E_DELETEDROW, source, "The current row has been deleted.");
  return d.rows.rows[d.pos];
}

// GetChunk and AppendChunk start their row afresh when it is not theirs.
void reset_chunks(CursorData& d) {
  d.chunk_row = -1;
  d.append_row = -1;
}

}  // namespace

// The first record supplies the source and description of the exception as a whole. The base class
// is initialised before errors_, so front() is read before the vector is moved away.
ProviderError::ProviderError(HRESULT hr, std::vector<ErrorRecord> errors)
    : ComError(hr, errors.empty() ? std::string() : errors.front().source,
               errors.empty() ? kvcom::hresult_message(hr) : errors.front().description),
      errors_(std::move(errors)) {}

ProviderError::ProviderError(HRESULT hr, const std::string& source, const std::string& description,
                             const std::string& sql_state, int32_t native_error)
    : ProviderError(hr, std::vector<ErrorRecord>{{hr, native_error, sql_state, source, description}}) {}

// ---- Errors and Properties

ErrorPtr Errors::Item(long index) const { return item_at(items_, index, "kvado.Errors"); }

// The type follows the value held at the moment, so SetValue may change it; a kind not listed
// reports adVariant.
DataTypeEnum Property::Type() const {
  switch (value_.vt) {
    case VT_I2: return adSmallInt;
    case VT_I4: return adInteger;
    case VT_I8: return adBigInt;
    case VT_R8: return adDouble;
    case VT_BOOL: return adBoolean;
    case VT_BSTR: return adBSTR;
    case VT_DATE: return adDate;
    case VT_DECIMAL: return adDecimal;
    default: return adVariant;
  }
}

void Property::SetValue(const kvado::Value& v) {
  if (!writable_) fail(adErrIllegalOperation, "kvado.Property", "The property \"" + name_ + "\" is read-only.");
  value_ = v;
}

PropertyPtr Properties::Item(const std::string& name) const {
  return item_named(items_, name, "kvado.Properties");
}

PropertyPtr Properties::Item(long index) const { return item_at(items_, index, "kvado.Properties"); }

bool Properties::has(const std::string& name) const {
  for (const auto& p : items_)
    if (same_name(p->Name(), name)) return true;
  return false;
}

// An existing name gets a new Property object in its old place, which keeps names unique
// regardless of case. A PropertyPtr handed out earlier still refers to the replaced object.
void Properties::add(const std::string& name, const kvado::Value& v, bool writable) {
  for (auto& p : items_)
    if (same_name(p->Name(), name)) {
      p = std::make_shared<Property>(name, v, writable);
      return;
    }
  items_.push_back(std::make_shared<Property>(name, v, writable));
}

// ---- Connection

// The connect string as the connection keeps it after Open: without its
// password unless the string asks for "Persist Security Info=True".
std::string without_password(const std::string& text) {
  ConnectItems items = parse_connect_string(text);
  std::string persist = connect_value(items, "Persist Security Info");
  // The string itself asked to keep its password, so it is returned untouched.
  if (strcasecmp(persist.c_str(), "true") == 0 || strcasecmp(persist.c_str(), "yes") == 0) return text;
  bool any = false;
  std::string out;
  for (const auto& [k, v] : items) {
    if (strcasecmp(k.c_str(), "Password") == 0 || strcasecmp(k.c_str(), "PWD") == 0) {
      any = true;
      continue;
    }
    if (!out.empty()) out += ';';
    // A value with a separator, a quote or an outer blank has to be quoted again, or parsing the
    // rebuilt string would split or trim it. Inner double quotes are doubled: a;"b becomes
    // "a;""b".
    bool quote = v.find_first_of(";'\"") != std::string::npos || (!v.empty() && (v.front() == ' ' || v.back() == ' '));
    if (quote) {
      std::string q = "\"";
      for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
      out += k + "=" + q + "\"";
    } else {
      out += k + "=" + v;
    }
  }
  // Without a password entry the caller's text is returned as written, not in its rebuilt form.
  return any ? out : text;
}

namespace {
std::mutex g_generation_mutex;
uint64_t g_generation = 0;
// The first number given is 1, which leaves 0 for a closed connection. The counter is process-wide
// and locked, so two connections cannot share a number.
uint64_t next_generation() {
  std::lock_guard<std::mutex> lock(g_generation_mutex);
  return ++g_generation;
}
}  // namespace


ConnectionPtr Connection::Create() { return ConnectionPtr(new Connection()); }

// An exception must not leave a destructor, so a failure to close the session is dropped here.
Connection::~Connection() {
  if (session_) {
    try {
      session_->close();
    } catch (...) {
    }
  }
}

// Works only inside a catch handler: the bare throw repeats the exception in flight so that it can
// be sorted by type. Each kind is noted in errors_; ComError kinds pass on unchanged and all
// others leave as a ComError with a fitting code.
void Connection::rethrow(const char* what) {
  try {
    // ProviderError derives from ComError and therefore has to be caught first, or its separate
    // error records would be lost.
    throw;
  } catch (const ProviderError& e) {
    if (e.errors().empty())
      errors_->add({e.Error(), 0, {}, e.Source(), e.Description()});
    for (const auto& r : e.errors()) errors_->add(r);
    throw;
  } catch (const kvcom::ComError& e) {
    errors_->add({e.Error(), 0, {}, e.Source(), e.Description()});
    throw;
  } catch (const std::bad_alloc&) {
    errors_->add({E_OUTOFMEMORY, 0, {}, what, kvcom::hresult_message(E_OUTOFMEMORY)});
    throw kvcom::ComError(E_OUTOFMEMORY, what, kvcom::hresult_message(E_OUTOFMEMORY));
  } catch (const std::exception& e) {
    errors_->add({E_FAIL, 0, {}, what, e.what()});
    throw kvcom::ComError(E_FAIL, what, e.what());
  } catch (...) {
    errors_->add({E_UNEXPECTED, 0, {}, what, kvcom::hresult_message(E_UNEXPECTED)});
    throw kvcom::ComError(E_UNEXPECTED, what, kvcom::hresult_message(E_UNEXPECTED));
  }
}

// Reports an error found by this layer. The collection is cleared first, so afterwards it
// describes this failure alone.
void Connection::raise(HRESULT hr, const std::string& description) {
  errors_->Clear();
  errors_->add({hr, 0, {}, "kvado.Connection", description});
  throw kvcom::ComError(hr, "kvado.Connection", description);
}

// The way to the session for operations that need an open connection; throws adErrObjectClosed
// rather than hand out a null reference.
Session& Connection::session() {
  if (!session_) raise(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  return *session_;
}

// An empty connect string falls back on the stored one. After an earlier Open that one usually
// lacks its password, which must then come in the password argument.
void Connection::Open(const std::string& connect, const std::string& user, const std::string& password,
                      long options) {
  if (session_) raise(adErrObjectOpen, "Operation is not allowed when the object is open.");
  std::string text = connect.empty() ? connect_ : connect;
  std::shared_ptr<kvado::Provider> provider = current_provider();
  call("kvado.Connection", [&] {
    // The session stays in a local until it is fully set up. If a step throws, session_ is still
    // null and the connection remains closed.
    std::unique_ptr<kvado::Session> s = provider->create_session();
    s->open(text, user, password, connection_timeout_, options);
    auto props = s->properties();
    properties_->clear();
    for (auto& [name, value] : props) properties_->add(name, value);
    // A level chosen while the connection was closed is applied now. Read committed is taken as
    // the session's starting level, so it needs no call.
    if (isolation_ != adXactReadCommitted) {
      try {
        // The session returns the level it has actually set, which may replace the one asked for.
        isolation_ = s->set_isolation(isolation_, adXactReadCommitted);
      } catch (...) {
        s->close();
        throw;
      }
    }
    session_ = std::move(s);
  });
  connect_ = without_password(text);
  provider_name_ = provider->name();
  transaction_level_ = 0;
  // Recordsets of an earlier session now hold an older number and can no longer write through this
  // connection.
  generation_ = next_generation();
}

// The state is reset before the session is asked to close, so the connection counts as closed even
// when that call fails. The local pointer frees the session on leaving.
void Connection::Close() {
  if (!session_) raise(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  std::unique_ptr<kvado::Session> s = std::move(session_);
  transaction_level_ = 0;
  generation_ = 0;
  call("kvado.Connection", [&] { s->close(); });
}

RecordsetPtr Connection::Execute(const std::string& text, long* records_affected, long options) {
  Session& s = session();
  CommandRequest req;
  req.text = text;
  req.options = options;
  // adCmdUnspecified is -1 and has every bit set, so it must be tested before options is taken
  // apart as flags. Unknown becomes text and a direct table becomes a table, leaving the session
  // fewer types to handle.
  long type = options == adCmdUnspecified ? adCmdText
                                          : options & (adCmdText | adCmdTable | adCmdStoredProc |
                                                       adCmdUnknown | adCmdFile | adCmdTableDirect);
  if (type == 0 || type == adCmdUnknown) type = adCmdText;
  if (type == adCmdTableDirect) type = adCmdTable;
  req.command_type = type;
  req.want_rows = options == adCmdUnspecified || !(options & adExecuteNoRecords);
  req.timeout = command_timeout_;
  req.cursor_location = cursor_location_;
  CommandResult r = call("kvado.Connection", [&] { return s.execute(req); });
  if (records_affected) *records_affected = r.records_affected;
  // A recordset is returned in any case; for a statement without rows, or with adExecuteNoRecords,
  // it is a closed one.
  RecordsetPtr rs = Recordset::Create();
  if (r.has_rows && req.want_rows)
    rs->attach(std::move(r.rowset), shared_from_this(), text, adOpenForwardOnly, adLockReadOnly);
  return rs;
}

// Transactions do not nest: the level is 0 or 1, and it becomes 1 only after the session has begun
// one.
long Connection::BeginTrans() {
  Session& s = session();
  if (transaction_level_ > 0) raise(XACT_E_XTIONEXISTS, "Only one transaction can be active on this connection.");
  call("kvado.Connection", [&] { s.begin_transaction(); });
  transaction_level_ = 1;
  return 1;
}

void Connection::CommitTrans() {
  Session& s = session();
  if (transaction_level_ == 0) raise(XACT_E_NOTRANSACTION, "No transaction is active.");
  // If the commit throws, the level stays 1 and RollbackTrans is still accepted.
  call("kvado.Connection", [&] { s.commit(); });
  transaction_level_ = 0;
}

void Connection::RollbackTrans() {
  Session& s = session();
  if (transaction_level_ == 0) raise(XACT_E_NOTRANSACTION, "No transaction is active.");
  // Cleared before the call, so a failed rollback does not leave the connection believing that a
  // transaction is active.
  transaction_level_ = 0;
  call("kvado.Connection", [&] { s.rollback(); });
}

// Restrictions are either empty or a one-dimensional array of variants, passed on in order;
// anything else is refused.
RecordsetPtr Connection::OpenSchema(long schema, const kvado::Value& restrictions) {
  Session& s = session();
  std::vector<kvado::Value> list;
  if (restrictions.vt == (VT_ARRAY | VT_VARIANT) && restrictions.parray &&
      restrictions.parray->cDims == 1) {
    const SAFEARRAY* sa = restrictions.parray;
    auto* items = static_cast<const VARIANT*>(sa->pvData);
    for (uint32_t i = 0; i < sa->rgsabound[0].cElements; ++i) list.emplace_back(items[i]);
  } else if (!restrictions.is_empty()) {
    raise(adErrInvalidArgument, "The restrictions must be an array of values.");
  }
  RowSet rows = call("kvado.Connection", [&] { return s.open_schema(schema, list); });
  // Without a writer the schema rows cannot be edited.
  rows.writer.reset();
  RecordsetPtr rs = Recordset::Create();
  rs->attach(std::move(rows), shared_from_this(), "OpenSchema(" + std::to_string(schema) + ")",
             adOpenStatic, adLockReadOnly);
  return rs;
}

// On a closed connection the level is only stored for Open. On an open one it is set at once, with
// the previous level as second argument; if the session throws, isolation_ keeps its old value.
void Connection::SetIsolationLevel(long level) {
  if (!session_) {
    isolation_ = level;
    return;
  }
  long previous = isolation_;
  isolation_ = call("kvado.Connection", [&] { return session_->set_isolation(level, previous); });
}

void Connection::SetCommandTimeout(long seconds) {
  if (seconds < 0) raise(adErrInvalidArgument, "The time-out must not be negative.");
  command_timeout_ = seconds;
}

// The value is used by Open alone, so changing it on an open connection is refused.
void Connection::SetConnectionTimeout(long seconds) {
  if (seconds < 0) raise(adErrInvalidArgument, "The time-out must not be negative.");
  if (session_) raise(adErrObjectOpen, "Operation is not allowed when the object is open.");
  connection_timeout_ = seconds;
}

void Connection::SetCursorLocation(long location) {
  if (location != adUseServer && location != adUseClient && location != adUseNone)
    raise(adErrInvalidArgument, "Unknown cursor location.");
  cursor_location_ = location;
}

void Connection::SetConnectionString(const std::string& text) {
  if (session_) raise(adErrObjectOpen, "Operation is not allowed when the object is open.");
  connect_ = text;
}

// ---- Parameters and Command

void Parameter::AppendChunk(const kvado::Value& chunk) {
  if (d_.value.is_empty_or_null()) {
    d_.value = chunk;
  } else if (d_.value.vt == (VT_ARRAY | VT_UI1) || chunk.vt == (VT_ARRAY | VT_UI1)) {
    std::vector<uint8_t> a = d_.value.as_bytes(), b = chunk.as_bytes();
    a.insert(a.end(), b.begin(), b.end());
    d_.value = kvado::Value::bytes(a);
  } else {
    d_.value = kvado::Value(d_.value.as_wstring() + chunk.as_wstring());
  }
}

ParameterPtr Parameters::Item(const std::string& name) const {
  return item_named(items_, name, "kvado.Parameters");
}

ParameterPtr Parameters::Item(long index) const { return item_at(items_, index, "kvado.Parameters"); }

// Only the same object is refused as a duplicate; two different parameters may share a name, and
// Item and Delete by name then take the first.
void Parameters::Append(const ParameterPtr& p) {
  if (!p) fail(adErrInvalidArgument, "kvado.Parameters", "No parameter to append.");
  for (const auto& q : items_)
    if (q == p) fail(adErrObjectInCollection, "kvado.Parameters", "The parameter is already in the collection.");
  items_.push_back(p);
}

void Parameters::Delete(const std::string& name) {
  for (auto it = items_.begin(); it != items_.end(); ++it)
    if (same_name((*it)->Name(), name)) {
      items_.erase(it);
      return;
    }
  fail(adErrItemNotFound, "kvado.Parameters", "Item cannot be found: \"" + name + "\".");
}

Command::Command() { properties_->add("NDatatype", kvado::Value(int16_t(0))); }

CommandPtr Command::Create() { return CommandPtr(new Command()); }

void Command::SetActiveConnection(const ConnectionPtr& c) { connection_ = c; }

void Command::SetCommandType(long t) {
  if (t != adCmdText && t != adCmdTable && t != adCmdStoredProc && t != adCmdUnknown &&
      t != adCmdTableDirect && t != adCmdUnspecified)
    fail(adErrInvalidArgument, "kvado.Command", "Unknown command type.");
  type_ = t;
}

void Command::SetCommandTimeout(long seconds) {
  if (seconds < 0) fail(adErrInvalidArgument, "kvado.Command", "The time-out must not be negative.");
  timeout_ = seconds;
}

ParameterPtr Command::CreateParameter(const std::string& name, DataTypeEnum type,
                                      ParameterDirectionEnum direction, long size,
                                      const kvado::Value& value) {
  auto p = std::make_shared<Parameter>();
  p->SetName(name);
  p->SetType(type);
  p->SetDirection(direction);
  p->SetSize(size);
  p->SetValue(value);
  return p;
}

namespace {
// Why an input value does not fit its parameter's Size, or "". Values are
// never cut or widened to fit.
std::string oversize(const ParameterData& p) {
  if (p.size <= 0 || p.value.is_empty_or_null()) return {};
  if (p.direction != adParamInput && p.direction != adParamInputOutput && p.direction != adParamUnknown) return {};
  size_t length;
  const char* unit;
  if (is_binary(p.type)) {
    // Only byte arrays are measured for a binary parameter; other values pass unchecked.
    if (p.value.vt != (VT_ARRAY | VT_UI1)) return {};
    length = p.value.as_bytes().size();
    unit = "bytes";
  } else if (is_text(p.type)) {
    length = p.value.as_wstring().size();
    unit = "characters";
  } else {
    return {};
  }
  if (length <= static_cast<size_t>(p.size)) return {};
  return "The value of parameter \"" + p.name + "\" has " + std::to_string(length) + " " + unit +
         ", more than its size " + std::to_string(p.size) + ".";
}
}  // namespace

// Runs the command with copies of its parameters and afterwards brings back only the output
// values. Errors raised through the connection also appear in its Errors collection.
RecordsetPtr Command::Execute(long* records_affected, const kvado::Value& parameters, long options) {
  if (!connection_ || connection_->State() != adStateOpen)
    fail(adErrInvalidConnection, "kvado.Command",
         "The connection cannot be used to perform this operation. It is either closed or invalid in this context.");
  if (text_.empty()) connection_->raise(DB_E_NOCOMMAND, "Command text was not set for the command object.");
  if (parameters.vt == (VT_ARRAY | VT_VARIANT) && parameters.parray) {
    const SAFEARRAY* sa = parameters.parray;
    auto* items = static_cast<const VARIANT*>(sa->pvData);
    uint32_t n = sa->rgsabound[0].cElements;
    // Values are assigned by position. Fewer values than parameters are allowed, and the remaining
    // parameters keep what they had.
    if (n > static_cast<uint32_t>(parameters_->Count()))
      connection_->raise(adErrInvalidArgument, "More parameter values than parameters.");
    // The values are stored in the parameters themselves and so remain for later calls.
    for (uint32_t i = 0; i < n; ++i) parameters_->Item(static_cast<long>(i))->SetValue(kvado::Value(items[i]));
  }
  CommandRequest req;
  req.text = text_;
  req.options = options;
  long type = type_;
  // A type given in options wins over the command's own type. The unspecified value has all bits
  // set and must not be read as flags.
  if (options != adCmdUnspecified) {
    long bits = options & (adCmdText | adCmdTable | adCmdStoredProc | adCmdTableDirect);
    if (bits) type = bits;
  }
  if (type == adCmdUnknown || type == adCmdUnspecified) type = adCmdText;
  if (type == adCmdTableDirect) type = adCmdTable;
  req.command_type = type;
  req.want_rows = options == adCmdUnspecified || !(options & adExecuteNoRecords);
  req.timeout = timeout_;
  req.prepared = prepared_;
  req.cursor_location = connection_->CursorLocation();
  for (long i = 0; i < properties_->Count(); ++i) {
    PropertyPtr p = properties_->Item(i);
    // Every property of the command travels with the request, including any the caller has
    // changed.
    req.properties[p->Name()] = p->Value();
  }
  std::vector<ParameterData> data;
  for (const auto& p : parameters_->items()) {
    // Checked before the session is called, so nothing is executed when one value is too long.
    if (const std::string why = oversize(p->data()); !why.empty())
      connection_->raise(adErrDataConversion,
                         "Application uses a value of the wrong type for the current operation. " + why);
    data.push_back(p->data());
  }
  // Points at a local vector, so the request must not be used beyond this call.
  req.parameters = &data;
  Session& s = connection_->session();
  CommandResult r = connection_->call("kvado.Command", [&] { return s.execute(req); });
  // Copies and parameters correspond by index; both lengths are tested because the session could
  // reach the vector through the request. Input parameters keep the caller's values.
  for (size_t i = 0; i < data.size() && i < parameters_->items().size(); ++i) {
    ParameterData& d = parameters_->items()[i]->data();
    if (d.direction == adParamOutput || d.direction == adParamInputOutput || d.direction == adParamReturnValue)
      d.value = data[i].value;
  }
  if (records_affected) *records_affected = r.records_affected;
  RecordsetPtr rs = Recordset::Create();
  if (r.has_rows && req.want_rows)
    rs->attach(std::move(r.rowset), connection_, text_, adOpenForwardOnly, adLockReadOnly);
  return rs;
}

// ---- Fields

namespace {
// Close empties the column list, so without the test for open a Field kept by the caller would
// index past its end.
const ColumnInfo& column_of(const std::shared_ptr<CursorData>& d, size_t index) {
  if (!d->open) fail(adErrObjectClosed, "kvado.Field", "Operation is not allowed when the object is closed.");
  return d->rows.columns[index];
}
}  // namespace

const std::string& Field::Name() const { return column_of(cursor_, index_).name; }
DataTypeEnum Field::Type() const { return column_of(cursor_, index_).type; }
long Field::DefinedSize() const { return column_of(cursor_, index_).defined_size; }
long Field::Attributes() const { return column_of(cursor_, index_).attributes; }
uint8_t Field::Precision() const { return column_of(cursor_, index_).precision; }
uint8_t Field::NumericScale() const { return column_of(cursor_, index_).scale; }

kvado::Value Field::Value() const { return current_row(*cursor_, "kvado.Field")[index_]; }

// The value before the pending edit: taken from the saved copy during a change, empty for a row
// being added, and the current value when nothing is pending.
kvado::Value Field::OriginalValue() const {
  Row& row = current_row(*cursor_, "kvado.Field");
  if (cursor_->edit == adEditInProgress) return cursor_->original[index_];
  if (cursor_->edit == adEditAdd) return kvado::Value();
  return row[index_];
}

// Size in bytes, 0 for null. Text in a wide column counts two bytes per UTF-16 unit, so "abc"
// gives 6; in a narrow column it is the length of the converted string.
long Field::ActualSize() const {
  kvado::Value v = Value();
  if (v.is_empty_or_null()) return 0;
  DataTypeEnum t = Type();
  if (v.vt == (VT_ARRAY | VT_UI1)) return static_cast<long>(v.as_bytes().size());
  if (v.vt == VT_BSTR) {
    if (is_wide(t) || !is_text(t)) return static_cast<long>(SysStringLen(v.bstrVal) * 2);
    return static_cast<long>(v.as_string().size());
  }
  switch (v.vt) {
    case VT_I2: case VT_BOOL: return 2;
    case VT_UI1: return 1;
    case VT_I4: case VT_R4: return 4;
    case VT_DECIMAL: return 16;
    default: return 8;
  }
}

// Changes the current row in memory; the provider hears of it at Update. Conversion comes before
// any change of state, so a value that does not fit leaves the row alone and starts no edit.
void Field::SetValue(const kvado::Value& v) {
  CursorData& d = *cursor_;
  Row& row = current_row(d, "kvado.Field");
  if (!d.updatable())
    fail(adErrFeatureNotAvailable, "kvado.Field",
         "Current Recordset does not support updating. This may be a limitation of the provider, "
         "or of the selected locktype.");
  const ColumnInfo& col = d.rows.columns[index_];
  kvado::Value value = v;
  if (v.is_empty_or_null()) {
    // Empty and null are both stored as null.
    value = kvado::Value::null();
  } else {
    VARTYPE want = field_vartype(col.type);
    if (want != VT_EMPTY && v.vt != want) {
      if (want == (VT_ARRAY | VT_UI1)) {
        value = kvado::Value::bytes(v.as_bytes());
      } else {
        VARIANT out;
        VariantInit(&out);
        HRESULT hr = VariantChangeType(&out, &v, VARIANT_ALPHABOOL, want);
        if (FAILED(hr))
          fail(DB_E_ERRORSOCCURRED, "kvado.Field",
               "Multiple-step operation generated errors: the value does not convert to the type of field \"" +
                   col.name + "\".");
        value = kvado::Value::attach(out);
      }
    }
  }
  // The first change to an existing row saves it and clears the flags. During AddNew the edit
  // state is already set, so this is skipped and original stays empty.
  if (d.edit == adEditNone) {
    d.original = row;
    d.changed.assign(d.rows.columns.size(), false);
    d.edit = adEditInProgress;
  }
  row[index_] = value;
  d.changed[index_] = true;
}

// Returns the value piece by piece, with an offset for each column. Reading "abcdef" with length 4
// gives "abcd", then "ef", then null. Length counts bytes for binary values and UTF-16 units for
// text.
kvado::Value Field::GetChunk(long length) {
  CursorData& d = *cursor_;
  Row& row = current_row(d, "kvado.Field");
  if (length < 0) fail(adErrInvalidArgument, "kvado.Field", "The chunk size must not be negative.");
  // The offsets belong to another row or were reset, so every column starts again.
  if (d.chunk_row != d.pos) {
    std::fill(d.chunk_offset.begin(), d.chunk_offset.end(), 0);
    d.chunk_row = d.pos;
  }
  const kvado::Value& v = row[index_];
  if (v.is_empty_or_null()) return kvado::Value::null();
  size_t& off = d.chunk_offset[index_];
  if (v.vt == (VT_ARRAY | VT_UI1)) {
    std::vector<uint8_t> b = v.as_bytes();
    if (off >= b.size() && off > 0) return kvado::Value::null();
    size_t n = std::min(b.size() - std::min(off, b.size()), static_cast<size_t>(length));
    kvado::Value out = kvado::Value::bytes(b.data() + off, n);
    off = b.empty() ? 1 : off + n;  // an empty value is one empty chunk, then NULL
    return out;
  }
  std::u16string w = v.as_wstring();
  if (off >= w.size() && off > 0) return kvado::Value::null();
  size_t n = std::min(w.size() - std::min(off, w.size()), static_cast<size_t>(length));
  kvado::Value out(std::u16string_view(w.data() + off, n));
  // As with bytes, 1 marks an empty text as already delivered; with 0 the caller's loop would get
  // empty chunks for ever.
  off = w.empty() ? 1 : off + n;
  return out;
}

// The first chunk for a column replaces its old value and later ones extend it, until the position
// or the edit changes. Like SetValue, it starts an edit and leaves the writing to Update.
void Field::AppendChunk(const kvado::Value& chunk) {
  CursorData& d = *cursor_;
  Row& row = current_row(d, "kvado.Field");
  if (!d.updatable())
    fail(adErrFeatureNotAvailable, "kvado.Field",
         "Current Recordset does not support updating. This may be a limitation of the provider, "
         "or of the selected locktype.");
  if (d.append_row != d.pos) {
    std::fill(d.append_started.begin(), d.append_started.end(), false);
    d.append_row = d.pos;
  }
  const ColumnInfo& col = d.rows.columns[index_];
  kvado::Value value;
  // The column type decides; for a column that is neither text nor binary, the chunk's own type
  // does.
  bool binary = is_binary(col.type) || (!is_text(col.type) && chunk.vt == (VT_ARRAY | VT_UI1));
  if (!d.append_started[index_] || row[index_].is_empty_or_null()) {
    value = binary ? kvado::Value::bytes(chunk.as_bytes()) : kvado::Value(chunk.as_wstring());
  } else if (binary) {
    std::vector<uint8_t> a = row[index_].as_bytes(), b = chunk.as_bytes();
    a.insert(a.end(), b.begin(), b.end());
    value = kvado::Value::bytes(a);
  } else {
    value = kvado::Value(row[index_].as_wstring() + chunk.as_wstring());
  }
  if (d.edit == adEditNone) {
    d.original = row;
    d.changed.assign(d.rows.columns.size(), false);
    d.edit = adEditInProgress;
  }
  row[index_] = value;
  d.changed[index_] = true;
  d.append_started[index_] = true;
}

long Fields::Count() const {
  if (!cursor_->open) return 0;
  return static_cast<long>(cursor_->rows.columns.size());
}

// Makes a new Field on each call, holding the shared cursor and a column index but no row, so it
// follows the recordset as it moves.
FieldPtr Fields::Item(const std::string& name) const {
  if (!cursor_->open) fail(adErrObjectClosed, "kvado.Fields", "Operation is not allowed when the object is closed.");
  const auto& cols = cursor_->rows.columns;
  for (size_t i = 0; i < cols.size(); ++i)
    if (same_name(cols[i].name, name)) return std::make_shared<Field>(cursor_, i);
  item_not_found("kvado.Fields", name);
}

FieldPtr Fields::Item(long index) const {
  if (!cursor_->open) fail(adErrObjectClosed, "kvado.Fields", "Operation is not allowed when the object is closed.");
  if (index < 0 || index >= Count())
    item_not_found("kvado.Fields");
  return std::make_shared<Field>(cursor_, static_cast<size_t>(index));
}

// ---- Recordset

Recordset::Recordset() : cursor_(std::make_shared<CursorData>()) {}
Recordset::~Recordset() = default;

RecordsetPtr Recordset::Create() { return RecordsetPtr(new Recordset()); }

// Notes the error in the connection's collection when there is a connection; a recordset that was
// never opened has none and just throws.
void Recordset::raise(HRESULT hr, const std::string& description) const {
  if (cursor_->connection) {
    ErrorsPtr e = cursor_->connection->Errors();
    e->Clear();
    e->add({hr, 0, {}, "kvado.Recordset", description});
  }
  throw kvcom::ComError(hr, "kvado.Recordset", description);
}

void Recordset::require_open() const {
  if (!cursor_->open) raise(adErrObjectClosed, "Operation is not allowed when the object is closed.");
}

// A forward-only cursor cannot go back unless the cursor location is the client.
void Recordset::require_backward() const {
  if (cursor_->cursor_type == adOpenForwardOnly && cursor_location_ != adUseClient)
    raise(DB_E_CANTFETCHBACKWARDS, "Rowset does not support fetching backward.");
}

// Takes over the rows and resets every part of the cursor state, so nothing of an earlier use of
// the object remains.
void Recordset::attach(RowSet rows, const ConnectionPtr& connection, const std::string& source,
                       long cursor_type, long lock_type) {
  CursorData& d = *cursor_;
  d.rows = std::move(rows);
  // Short rows are filled up to the column count, because Field and Find index them by column
  // without a further test.
  for (auto& r : d.rows.rows) r.resize(d.rows.columns.size());
  d.deleted.assign(d.rows.rows.size(), false);
  d.pos = 0;
  d.base = 0;
  d.exhausted = !d.streaming();
  d.cursor_type = cursor_type;
  d.lock_type = lock_type;
  d.connection = connection;
  d.generation = connection ? connection->generation() : 0;
  d.edit = adEditNone;
  d.chunk_offset.assign(d.rows.columns.size(), 0);
  d.append_started.assign(d.rows.columns.size(), false);
  reset_chunks(d);
  d.open = true;
  source_ = source;
  // A streaming result may arrive without its first block. It is fetched now, so that eof is right
  // at once; if that fails, the recordset goes back to closed.
  if (d.rows.rows.empty() && !d.exhausted) {
    try {
      refill();
    } catch (...) {
      d.open = false;
      d.rows = RowSet();
      throw;
    }
  }
}

// Replaces the held block with the next non-empty one and stands on its first row. With base 0 and
// 100 rows held, base becomes 100 and rows[0] is row 101 of the result. At the end of the result
// the block may be empty.
void Recordset::refill() {
  CursorData& d = *cursor_;
  // Fetched aside first, so a failed fetch leaves the current row in place;
  // the block left behind lends its storage to the next one.
  std::vector<Row>& block = d.spare;
  bool more = true;
  auto fetch = [&] {
    // An empty block does not mean the end, so fetching goes on until rows arrive or the cursor
    // reports no more.
    do more = d.rows.cursor->fetch(block, 0);
    while (more && block.empty());
  };
  if (d.connection)
    d.connection->call("kvado.Recordset", fetch);
  else
    fetch();
  // Must come before the swap, while count() still gives the size of the block being left.
  d.base += d.count();
  d.rows.rows.swap(block);  // the old block's storage takes the next one
  for (auto& r : d.rows.rows) r.resize(d.rows.columns.size());
  d.deleted.assign(d.rows.rows.size(), false);
  d.exhausted = !more;
  d.pos = 0;
}

// Runs the source and attaches its rows. Unspecified cursor and lock types become forward-only and
// read-only, so editing has to be asked for.
void Recordset::Open(const std::string& source, const ConnectionPtr& connection, long cursor_type,
                     long lock_type, long options) {
  if (cursor_->open) raise(adErrObjectOpen, "Operation is not allowed when the object is open.");
  if (!connection || connection->State() != adStateOpen)
    throw kvcom::ComError(adErrInvalidConnection, "kvado.Recordset",
                          "The connection cannot be used to perform this operation. It is either closed or invalid in this context.");
  if (cursor_type == adOpenUnspecified) cursor_type = adOpenForwardOnly;
  if (lock_type == adLockUnspecified) lock_type = adLockReadOnly;
  CommandRequest req;
  req.text = source;
  req.options = options;
  long type = options == adCmdUnspecified ? adCmdText
                                          : options & (adCmdText | adCmdTable | adCmdStoredProc | adCmdTableDirect);
  if (type == 0) type = adCmdText;
  if (type == adCmdTableDirect) type = adCmdTable;
  req.command_type = type;
  req.cursor_type = cursor_type;
  req.lock_type = lock_type;
  req.cursor_location = cursor_location_;
  req.timeout = connection->CommandTimeout();
  req.want_rows = true;
  req.from_recordset = true;
  Session& s = connection->session();
  CommandResult r = connection->call("kvado.Recordset", [&] { return s.execute(req); });
  if (!r.has_rows) return;  // a statement without rows leaves the recordset closed
  if (lock_type == adLockReadOnly) r.rowset.writer.reset();
  attach(std::move(r.rowset), connection, source, cursor_type, lock_type);
}

void Recordset::Close() {
  require_open();
  CursorData& d = *cursor_;
  // Cursor and connection are moved out before the state is cleared. The recordset is closed even
  // if the provider's close throws, and the connection lives long enough to record that error.
  std::shared_ptr<RowCursor> provider_cursor = std::move(d.rows.cursor);
  ConnectionPtr conn = std::move(d.connection);
  d.open = false;
  d.edit = adEditNone;
  d.rows = RowSet();
  d.spare = {};
  d.deleted.clear();
  if (!provider_cursor) return;
  if (conn)
    conn->call("kvado.Recordset", [&] { provider_cursor->close(); });
  else
    provider_cursor->close();
}

long Recordset::State() const { return cursor_->open ? adStateOpen : adStateClosed; }

bool Recordset::IsEOF() const {
  require_open();
  return cursor_->eof();
}

bool Recordset::IsBOF() const {
  require_open();
  return cursor_->bof();
}

// Moving off a changed row saves it. If Update throws, the caller stops before changing pos, so
// the edit is still there to correct or cancel.
void Recordset::finish_edit_before_move() {
  if (cursor_->edit != adEditNone) Update();
}

void Recordset::MoveNext() {
  require_open();
  CursorData& d = *cursor_;
  if (d.eof()) raise(adErrNoCurrentRecord, kNoCurrentRecord);
  finish_edit_before_move();
  if (d.rows.cursor) {
    // The row's number in the whole result, counted from 1: base 100 and pos 4 give 105. The
    // provider's cursor is told before the position changes.
    long leaving = d.base + d.pos + 1;
    if (d.connection)
      d.connection->call("kvado.Recordset", [&] { d.rows.cursor->before_move_next(leaving); });
    else
      d.rows.cursor->before_move_next(leaving);
  }
  step_forward();
}

// Goes to the next row that is not deleted, fetching blocks as needed. Once exhausted with nothing
// left, pos becomes count(), which is EOF. It neither saves edits nor notifies the cursor;
// MoveNext does that first.
void Recordset::step_forward() {
  CursorData& d = *cursor_;
  long p = d.pos + 1;
  for (;;) {
    while (p < d.count() && d.deleted[p]) ++p;
    if (p < d.count() || d.exhausted) break;
    refill();  // past the block: the next one replaces it
    p = 0;
  }
  d.pos = p;
  reset_chunks(d);
}

void Recordset::MovePrevious() {
  require_open();
  CursorData& d = *cursor_;
  require_backward();
  if (d.bof()) raise(adErrNoCurrentRecord, kNoCurrentRecord);
  finish_edit_before_move();
  long p = d.pos - 1;
  while (p >= 0 && d.deleted[p]) --p;
  // With no visible row before this one, p ends at -1, which is BOF.
  d.pos = p;
  reset_chunks(d);
}

void Recordset::MoveFirst() {
  require_open();
  CursorData& d = *cursor_;
  // After the first refill the first rows are gone. Before that, even a forward-only cursor may
  // return to its start.
  if (d.base > 0) raise(DB_E_CANTFETCHBACKWARDS, "Rowset does not support fetching backward.");
  finish_edit_before_move();
  long p = 0;
  while (p < d.count() && d.deleted[p]) ++p;
  d.pos = p;
  reset_chunks(d);
}

void Recordset::MoveLast() {
  require_open();
  CursorData& d = *cursor_;
  require_backward();
  finish_edit_before_move();
  long p = d.count() - 1;
  while (p >= 0 && d.deleted[p]) --p;
  // Without a visible row the position goes to EOF rather than to -1.
  d.pos = p < 0 ? d.count() : p;
  reset_chunks(d);
}

// Moves in single steps, so deleted rows are not counted, and going on past either end raises
// adErrNoCurrentRecord. Zero does nothing and leaves a pending edit open.
void Recordset::Move(long rows) {
  if (rows > 0)
    while (rows-- > 0) MoveNext();
  else
    while (rows++ < 0) MovePrevious();
}

long Recordset::RecordCount() const {
  require_open();
  if (cursor_->streaming()) return -1;  // unknown until the last row is read
  return static_cast<long>(std::count(cursor_->deleted.begin(), cursor_->deleted.end(), false));
}

long Recordset::AbsolutePosition() const {
  require_open();
  const CursorData& d = *cursor_;
  if (d.bof()) return -1;
  if (d.eof()) return -3;
  // Counts from 1, over the rows of earlier blocks and the visible ones up to pos. With base 100,
  // pos 4 and one of these five rows deleted, the result is 104.
  long n = d.base;
  for (long i = 0; i <= d.pos; ++i)
    if (!d.deleted[i]) ++n;
  return n;
}

FieldsPtr Recordset::Fields() const { return std::make_shared<kvado::Fields>(cursor_); }

kvado::Value Recordset::GetCollect(const std::string& name) const { return Fields()->Item(name)->Value(); }

void Recordset::PutCollect(const std::string& name, const kvado::Value& v) { Fields()->Item(name)->SetValue(v); }

// Starts at the current row, which may itself match; to find the next match, pass 1 as
// skip_records. Without a match the position ends at EOF, or at BOF when searching backward.
void Recordset::Find(const std::string& criteria, long skip_records, long direction) {
  require_open();
  CursorData& d = *cursor_;
  if (direction != adSearchForward && direction != adSearchBackward)
    raise(adErrInvalidArgument, "Unknown search direction.");
  if (direction == adSearchBackward) require_backward();
  Criteria c;
  try {
    c = parse_criteria(criteria);
  } catch (const kvcom::ComError&) {
    raise(adErrInvalidArgument, "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another: \"" + criteria + "\".");
  } catch (const std::exception&) {
    raise(adErrInvalidArgument, "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another: \"" + criteria + "\".");
  }
  long col = -1;
  for (size_t i = 0; i < d.rows.columns.size(); ++i)
    if (same_name(d.rows.columns[i].name, c.column)) col = static_cast<long>(i);
  if (col < 0) raise(adErrItemNotFound, "Item cannot be found in the collection corresponding to the requested name or ordinal: \"" + c.column + "\".");
  // Only after the arguments have been checked, so that a bad criteria string neither saves the
  // edit nor moves the position.
  finish_edit_before_move();
  if (d.streaming()) {  // forward only, block by block
    // A position before the first row counts as the first row. Each step may replace the block, so
    // pos and the row are read afresh from d every time.
    if (d.pos < 0) d.pos = 0;
    while (skip_records-- > 0 && !d.eof()) step_forward();
    while (!d.eof() && (d.deleted[d.pos] || !matches(d.rows.rows[d.pos][col], c))) step_forward();
    reset_chunks(d);
    return;
  }
  long step = direction == adSearchForward ? 1 : -1;
  long p = d.pos;
  // A search from BOF or EOF begins at the nearest end row; otherwise the loops below would stop
  // at once.
  if (direction == adSearchForward && p < 0) p = 0;
  if (direction == adSearchBackward && p >= d.count()) p = d.count() - 1;
  // Skip counts visible rows from the current one.
  while (skip_records > 0 && p >= 0 && p < d.count()) {
    p += step;
    while (p >= 0 && p < d.count() && d.deleted[p]) p += step;
    --skip_records;
  }
  for (; p >= 0 && p < d.count(); p += step) {
    if (d.deleted[p]) continue;
    if (matches(d.rows.rows[p][col], c)) {
      d.pos = p;
      reset_chunks(d);
      return;
    }
  }
  d.pos = direction == adSearchForward ? d.count() : -1;
  reset_chunks(d);
}

// Appends an empty row and makes it current. It stays in memory until Update inserts it, and
// CancelUpdate removes it again.
void Recordset::AddNew() {
  require_open();
  CursorData& d = *cursor_;
  if (!d.updatable())
    raise(adErrFeatureNotAvailable, "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected locktype.");
  // Comes first because a pending edit needs pos to point at its own row when it is saved.
  finish_edit_before_move();
  d.add_return_pos = d.pos;
  d.rows.rows.emplace_back(d.rows.columns.size());
  d.deleted.push_back(false);
  d.pos = d.count() - 1;
  d.original.clear();
  d.changed.assign(d.rows.columns.size(), false);
  d.edit = adEditAdd;
  reset_chunks(d);
}

// Writes the pending edit. The edit state is cleared only after the writer has succeeded, so after
// an error the caller can correct the row and call again or use CancelUpdate.
void Recordset::Update() {
  require_open();
  CursorData& d = *cursor_;
  if (d.edit == adEditNone) return;
  if (!d.updatable())
    raise(adErrFeatureNotAvailable, "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected locktype.");
  ConnectionPtr conn = d.connection;
  // The connection may have been closed and reopened since the rows were read; the writer belongs
  // to the earlier session and must not be used then.
  if (!conn || conn->State() != adStateOpen || conn->generation() != d.generation)
    raise(adErrInvalidConnection, "The connection cannot be used to perform this operation. It is either closed or invalid in this context.");
  Row& row = d.rows.rows[d.pos];
  if (d.edit == adEditAdd) {
    // An added row is inserted even if no column was set, whereas a changed row without a set flag
    // causes no call.
    conn->call("kvado.Recordset", [&] { d.rows.writer->insert_row(d.rows.columns, row, d.changed); });
  } else if (std::find(d.changed.begin(), d.changed.end(), true) != d.changed.end()) {
    conn->call("kvado.Recordset", [&] { d.rows.writer->update_row(d.rows.columns, d.original, row, d.changed); });
  }
  d.edit = adEditNone;
  d.original.clear();
  // The next AppendChunk on this row starts a new value instead of extending the one just saved.
  d.append_row = -1;
}

void Recordset::CancelUpdate() {
  require_open();
  CursorData& d = *cursor_;
  if (d.edit == adEditInProgress) {
    d.rows.rows[d.pos] = d.original;
  } else if (d.edit == adEditAdd) {
    // The row being added is the last one, because AddNew appends it and a move would have saved
    // it first.
    d.rows.rows.pop_back();
    d.deleted.pop_back();
    d.pos = d.add_return_pos;
  }
  d.edit = adEditNone;
  d.original.clear();
  reset_chunks(d);
}

// Deletes the current row through the writer. A row still being added was not yet inserted, so
// cancelling it is enough and the provider is not called.
void Recordset::Delete(long affect) {
  require_open();
  CursorData& d = *cursor_;
  if (affect != adAffectCurrent) raise(adErrFeatureNotAvailable, "Only the current record can be deleted.");
  if (!d.updatable())
    raise(adErrFeatureNotAvailable, "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected locktype.");
  if (d.edit == adEditAdd) {
    CancelUpdate();
    return;
  }
  // Restores the values as they were read, so the writer gets the original row to identify and not
  // a half-edited one.
  if (d.edit == adEditInProgress) CancelUpdate();
  Row& row = current_row(d, "kvado.Recordset");
  ConnectionPtr conn = d.connection;
  if (!conn || conn->State() != adStateOpen || conn->generation() != d.generation)
    raise(adErrInvalidConnection, "The connection cannot be used to perform this operation. It is either closed or invalid in this context.");
  conn->call("kvado.Recordset", [&] { d.rows.writer->delete_row(d.rows.columns, row); });
  // Set only after the provider has succeeded. The position stays on the deleted row, and reading
  // a field there raises DB_E_DELETEDROW until the caller moves on.
  d.deleted[d.pos] = true;
}

long Recordset::EditMode() const {
  require_open();
  return cursor_->edit;
}

void Recordset::SetCursorLocation(long location) {
  if (cursor_->open) raise(adErrObjectOpen, "Operation is not allowed when the object is open.");
  if (location != adUseServer && location != adUseClient && location != adUseNone)
    raise(adErrInvalidArgument, "Unknown cursor location.");
  cursor_location_ = location;
}

// A client-side cursor reports static whatever type was asked for, in line with require_backward,
// which lets it move back.
long Recordset::CursorType() const {
  if (cursor_location_ == adUseClient) return adOpenStatic;
  return cursor_->cursor_type;
}

long Recordset::LockType() const { return cursor_->lock_type; }

// Null before attach and after Close, as Close moves the connection out.
ConnectionPtr Recordset::ActiveConnection() const { return cursor_->connection; }

}  // namespace kvado
