/*
 * Answers database calls from a list of rules instead of a server, and logs what was asked. The
 * sessions, cursors and writers behind the provider share one Script, whose mutex guards the rules
 * and the log. A command goes from the session to the rule list, where the first live match
 * supplies rows, parameter values or an error. The rows return with a cursor and perhaps a writer,
 * which consult the same rules later. A command or schema request without a rule raises an error,
 * while a connect, event or write without one succeeds.
 */
#include "kvado/scripted.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "kvado/connect_string.h"

namespace kvado::scripted {

namespace {

constexpr const char* kSource = "Scripted provider";

std::string params_text(const std::vector<ParamLog>& ps) {
  std::string s;
  for (const auto& p : ps) {
    if (!s.empty()) s += ", ";
    s += p.name + "=" + p.value.debug_string();
  }
  return s;
}

std::string values_text(const std::vector<std::pair<std::string, Value>>& vs) {
  std::string s;
  for (const auto& [k, v] : vs) {
    if (!s.empty()) s += ", ";
    s += k + "=" + v.debug_string();
  }
  return s;
}

// Searches anywhere in the text, so a pattern needs ^ or $ to be anchored. A pattern that does not
// compile counts as no match here, which is why on_regex and add_event compile theirs when the
// rule is added.
bool regex_search(const std::string& pattern, const std::string& text) {
  try {
    return std::regex_search(text, std::regex(pattern));
  } catch (const std::regex_error&) {
    return false;
  }
}

// A scripted column as a rowset describes it.
ColumnInfo column_info(const Column& c) {
  ColumnInfo ci;
  ci.name = c.name;
  ci.type = c.type;
  ci.defined_size = c.size;
  ci.attributes = c.attributes;
  return ci;
}

// Callers check FAILED(hr) first, since this throws whatever hr is. A rule without error records
// gets one built from the message for hr, so the ProviderError carries at least one record.
[[noreturn]] void raise_rule(const Rule& r, HRESULT hr, std::vector<ErrorRecord> errors) {
  (void)r;
  if (errors.empty()) errors.push_back({hr, 0, {}, kSource, kvcom::hresult_message(hr)});
  throw ProviderError(hr, std::move(errors));
}

}  // namespace

// Limits how many calls the rule may answer: with 2, the third call passes on to later rules. A
// negative count means no limit, and 0 keeps the rule from matching at all.
Rule& Rule::times(int n) {
  count_ = n;
  return *this;
}

Rule& Rule::rows(std::vector<Column> columns, std::vector<Row> rows) {
  has_rows_ = true;
  columns_ = std::move(columns);
  rows_ = std::move(rows);
  return *this;
}

Rule& Rule::affected(long n) {
  affected_ = n;
  return *this;
}

Rule& Rule::output(const std::string& parameter, const Value& v) {
  outputs_.emplace_back(parameter, v);
  return *this;
}

Rule& Rule::return_value(const Value& v) {
  has_return_ = true;
  return_ = v;
  return *this;
}

Rule& Rule::fail(HRESULT hr, std::vector<ErrorRecord> errors) {
  hr_ = hr;
  errors_ = std::move(errors);
  return *this;
}

Rule& Rule::read_only() {
  read_only_ = true;
  return *this;
}

// The three command kinds are interchangeable for the caller, so passing Exact also reaches Prefix
// and Regex rules, and the switch then compares by the rule's own kind. Other kinds must be equal.
// A rule that has used up its count does not match; counting the use is left to take and
// take_event.
bool Rule::matches(Kind kind, const std::string& text, long schema) const {
  if (count_ >= 0 && used_ >= count_) return false;
  bool command = kind == Kind::Exact || kind == Kind::Prefix || kind == Kind::Regex;
  bool mine_command = kind_ == Kind::Exact || kind_ == Kind::Prefix || kind_ == Kind::Regex;
  if (command != mine_command) return false;
  if (!command && kind != kind_) return false;
  switch (kind_) {
    case Kind::Exact: return text == pattern_;
    case Kind::Prefix: return text.compare(0, pattern_.size(), pattern_) == 0;
    case Kind::Regex: return regex_search(pattern_, text);
    case Kind::Schema: return schema == schema_;
    case Kind::Connect: return pattern_.empty() || regex_search(pattern_, text);
    case Kind::Event:
    case Kind::Write: {
      // pattern_ holds "kind\nsource-regex"
      size_t nl = pattern_.find('\n');
      std::string k = pattern_.substr(0, nl), src = pattern_.substr(nl + 1);
      // Split at the first line break, because the source may be a command text with breaks of its
      // own. "update\nSELECT a\nFROM t" gives the kind "update" and the source "SELECT a\nFROM t";
      // an empty source pattern accepts any source.
      size_t tnl = text.find('\n');
      if (text.substr(0, tnl) != k) return false;
      return src.empty() || regex_search(src, text.substr(tnl + 1));
    }
  }
  return false;
}

// Turns an entry into text for lines() and the mirror file, by kind. A refused movenext on
// connection 2 for row 3 with text "SELECT 1" gives "movenext #2 row=3 source=SELECT 1 failed".
// Kinds without a branch, such as begin and close, show just the name and the number.
std::string LogEntry::line() const {
  std::string s = kind + " #" + std::to_string(connection);
  auto num = [&](const char* name, long v) { s += std::string(" ") + name + "=" + std::to_string(v); };
  if (kind == "connect") {
    s += " " + text;
  } else if (kind == "movenext") {
    num("row", row);
    s += " source=" + text;
  } else if (kind == "rsclose") {
    s += " source=" + text;
  } else if (kind == "execute" || kind == "open" || kind == "unmatched") {
    num("type", command_type);
    num("options", options);
    if (kind == "open") {
      num("cursor", cursor_type);
      num("lock", lock_type);
      num("location", cursor_location);
    }
    s += " text=" + text;
    if (!params_in.empty()) s += " in(" + params_text(params_in) + ")";
    if (!params_out.empty()) s += " out(" + params_text(params_out) + ")";
  } else if (kind == "isolation") {
    num("level", isolation);
    if (refused) s += " refused";
  } else if (kind == "schema") {
    num("schema", schema);
    std::string r;
    for (const auto& v : restrictions) r += (r.empty() ? "" : ", ") + v.debug_string();
    s += " restrictions(" + r + ")";
  } else if (kind == "insert" || kind == "update" || kind == "delete") {
    s += " source=" + text;
    if (kind == "delete")
      s += " row(" + values_text(original) + ")";
    else
      s += " values(" + values_text(values) + ")";
  }
  if (refused && kind != "isolation") s += " failed";
  return s;
}

Script::Script() {
  if (const char* folder = getenv("KV_SQL_TEXTS"); folder && *folder)
    texts_folder_ = std::string(folder) + "/scripted";
}

Script::~Script() {
  if (mirror_fd_ >= 0) close(mirror_fd_);
}

Rule& Script::add(Rule::Kind kind, const std::string& pattern, long schema) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto r = std::make_unique<Rule>();
  r->kind_ = kind;
  r->pattern_ = pattern;
  r->schema_ = schema;
  // Rules are held by pointer so that the reference returned for chaining, and the pointers handed
  // out by take, stay valid when the vector grows.
  rules_.push_back(std::move(r));
  return *rules_.back();
}

Rule& Script::on_exact(const std::string& text) { return add(Rule::Kind::Exact, text); }
Rule& Script::on_prefix(const std::string& text) { return add(Rule::Kind::Prefix, text); }
Rule& Script::on_regex(const std::string& pattern) {
  std::regex check(pattern);  // a bad pattern is the test's fault: raise at once
  (void)check;
  return add(Rule::Kind::Regex, pattern);
}
Rule& Script::on_schema(long schema) { return add(Rule::Kind::Schema, {}, schema); }
Rule& Script::on_connect(const std::string& regex) { return add(Rule::Kind::Connect, regex); }
Rule& Script::on_write(const std::string& kind, const std::string& source_regex) {
  return add(Rule::Kind::Write, kind + "\n" + source_regex);
}

// Joins event and subject with the line break that matches splits on. A connection of 0 stands for
// any connection, while row must equal the row of the event exactly, so events without a row are
// registered with 0.
Rule& Script::add_event(const std::string& event, const std::string& subject_regex, int connection, long row) {
  if (!subject_regex.empty()) std::regex check(subject_regex);  // a bad pattern is the test's fault
  Rule& r = add(Rule::Kind::Event, event + "\n" + subject_regex);
  r.connection_ = connection;
  r.row_ = row;
  return r;
}

Rule& Script::on_begin(int connection) { return add_event("begin", {}, connection, 0); }
Rule& Script::on_commit(int connection) { return add_event("commit", {}, connection, 0); }
Rule& Script::on_rollback(int connection) { return add_event("rollback", {}, connection, 0); }
Rule& Script::on_close(int connection) { return add_event("close", {}, connection, 0); }
Rule& Script::on_move_next(long n, const std::string& source_regex) {
  return add_event("movenext", source_regex, 0, n);
}
Rule& Script::on_recordset_close(const std::string& source_regex) {
  return add_event("rsclose", source_regex, 0, 0);
}

// Like take, but also compares connection and row, which matches does not look at. The first
// fitting rule is counted as used and returned; null means the event goes ahead undisturbed.
Rule* Script::take_event(const std::string& event, const std::string& subject, int connection, long row) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& r : rules_)
    if (r->kind_ == Rule::Kind::Event && (r->connection_ == 0 || r->connection_ == connection) &&
        r->row_ == row && r->matches(Rule::Kind::Event, event + "\n" + subject, 0)) {
      ++r->used_;
      return r.get();
    }
  return nullptr;
}

void Script::mirror_to(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (mirror_fd_ >= 0) close(mirror_fd_);
  // Appends, so an existing log is kept and several processes can add to one file. If the open
  // fails, mirror_fd_ is -1 and record writes no mirror.
  mirror_fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (mirror_fd_ < 0)
    throw kvcom::ComError(E_FAIL, kSource, "The log cannot be mirrored to " + path + ": " + strerror(errno));
}

void Script::write_texts_to(const std::string& folder) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  texts_folder_ = folder;
}

namespace {
// The dialect of the server a connect string names, or "" for another.
std::string dialect_of(const std::string& connect) {
  std::string p = connect_value(parse_connect_string(connect), "Provider");
  for (char& c : p) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // Compares the start of the name, since provider names can carry version endings: "SQLOLEDB.1"
  // becomes "sqloledb.1" and gives sqlserver.
  for (const char* s : {"sqloledb", "sqlncli", "msoledbsql"})
    if (p.rfind(s, 0) == 0) return "sqlserver";
  for (const char* s : {"msdaora", "oraoledb"})
    if (p.rfind(s, 0) == 0) return "oracle";
  return {};
}

// Makes the parents first: for "/a/b" it calls mkdir for "/a" and then "/a/b", starting at 1 to
// pass over the leading slash. Results are ignored because a folder may exist already; one that
// could not be made shows up when write_text opens its file.
void make_folders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

void Script::write_text(const std::string& connect, const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (texts_folder_.empty()) return;
  std::string dialect = dialect_of(connect);
  if (dialect.empty()) return;
  std::string folder = texts_folder_ + "/" + dialect;
  make_folders(folder);
  // Names unique across the test processes that share the folder.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string path = folder + "/" + std::to_string(getpid()) + "-" + std::to_string(++texts_written_) + ".sql";
    // O_EXCL refuses an existing name, such as one left by an earlier process with the same id,
    // and the loop then tries the next number: 412-7.sql is followed by 412-8.sql.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0 || !write_all(fd, text + "\n"))
      throw kvcom::ComError(E_FAIL, kSource, "The command text cannot be written to " + path);
    close(fd);
    return;
  }
}

void Script::refuse_isolation(long level) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  refused_.push_back(level);
}

void Script::set_property(const std::string& name, const Value& v, int connection) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Connection 0 holds the values shared by all connections. Names are compared without regard to
  // case, and setting a name again replaces its value in place, keeping the first spelling.
  auto& list = connection == 0 ? properties_ : connection_properties_[connection];
  for (auto& [k, val] : list)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) {
      val = v;
      return;
    }
  list.emplace_back(name, v);
}

std::vector<std::pair<std::string, Value>> Script::properties_of(int connection) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Starts from the shared values and lays those of the connection over them: shared A=1, B=2 with
  // a=5 for this connection gives A=5, B=2.
  std::vector<std::pair<std::string, Value>> out = properties_;
  auto it = connection_properties_.find(connection);
  if (it == connection_properties_.end()) return out;
  for (const auto& [name, v] : it->second) {
    bool replaced = false;
    for (auto& [k, val] : out)
      if (strcasecmp(k.c_str(), name.c_str()) == 0) {
        val = v;
        replaced = true;
      }
    if (!replaced) out.emplace_back(name, v);
  }
  return out;
}

// Order of addition decides, so a specific rule must be added before a general one. An exact rule
// with times(1) followed by a prefix rule answers the first call; the second call finds it used up
// and falls to the prefix rule. A match is counted even if the caller then does nothing with it.
Rule* Script::take(Rule::Kind kind, const std::string& text, long schema) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& r : rules_)
    if (r->matches(kind, text, schema)) {
      ++r->used_;
      return r.get();
    }
  return nullptr;
}

void Script::record(LogEntry e) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Written at once and unbuffered, so the file holds it if the process dies next.
  if (mirror_fd_ >= 0) write_all(mirror_fd_, e.line() + "\n");
  log_.push_back(std::move(e));
}

std::vector<LogEntry> Script::log() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return log_;
}

std::vector<std::string> Script::lines() const {
  std::vector<std::string> out;
  for (const auto& e : log()) out.push_back(e.line());
  return out;
}

std::vector<LogEntry> Script::entries(const std::string& kind) const {
  std::vector<LogEntry> out;
  for (const auto& e : log())
    if (e.kind == kind) out.push_back(e);
  return out;
}

void Script::clear_log() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  log_.clear();
}

std::vector<std::string> Script::unused() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<std::string> out;
  // Indexed by the numeric value of kind_, so the order must follow the order of Rule::Kind.
  static const char* names[] = {"exact", "prefix", "regex", "schema", "connect", "write", "event"};
  for (const auto& r : rules_)
    if (r->count_ >= 0 && r->used_ < r->count_) {
      std::string what = r->kind_ == Rule::Kind::Schema ? std::to_string(r->schema_) : r->pattern_;
      if (r->kind_ == Rule::Kind::Event) {
        std::replace(what.begin(), what.end(), '\n', ' ');
        if (r->row_) what += " row " + std::to_string(r->row_);
        if (r->connection_) what += " #" + std::to_string(r->connection_);
      }
      out.push_back(std::string(names[static_cast<int>(r->kind_)]) + ": " + what);
    }
  return out;
}

// Takes row changes made through a rowset and logs them in place of changing any data. cols, the
// rows and the flags run in parallel, one element per column. The source is the text of the
// command that gave the rows, and Write rules match on it.
class ScriptedWriter : public RowWriter {
 public:
  ScriptedWriter(std::shared_ptr<Script> s, int connection, std::string source)
      : script_(std::move(s)), connection_(connection), source_(std::move(source)) {}

  void insert_row(const std::vector<ColumnInfo>& cols, Row& values, const std::vector<bool>& assigned) override {
    LogEntry e = entry("insert");
    for (size_t i = 0; i < cols.size(); ++i)
      if (assigned[i]) e.values.emplace_back(cols[i].name, values[i]);
    write(std::move(e));
  }
  void update_row(const std::vector<ColumnInfo>& cols, const Row& original, const Row& values,
                  const std::vector<bool>& changed) override {
    LogEntry e = entry("update");
    for (size_t i = 0; i < cols.size(); ++i) {
      e.original.emplace_back(cols[i].name, original[i]);
      if (changed[i]) e.values.emplace_back(cols[i].name, values[i]);
    }
    write(std::move(e));
  }
  void delete_row(const std::vector<ColumnInfo>& cols, const Row& original) override {
    LogEntry e = entry("delete");
    for (size_t i = 0; i < cols.size(); ++i) e.original.emplace_back(cols[i].name, original[i]);
    write(std::move(e));
  }

 private:
  LogEntry entry(const char* kind) {
    LogEntry e;
    e.kind = kind;
    e.connection = connection_;
    e.text = source_;
    return e;
  }
  // Recorded before the rule is sought, so a change that a rule fails is in the log too. A
  // matching rule that is not a failure is used up without further effect.
  void write(LogEntry e) {
    std::string kind = e.kind;
    script_->record(e);
    if (Rule* r = script_->take(Rule::Kind::Write, kind + "\n" + source_))
      if (FAILED(r->hr_)) raise_rule(*r, r->hr_, r->errors_);
  }
  std::shared_ptr<Script> script_;
  int connection_;
  std::string source_;
};

// Serves the rows of a streamed rowset and lets rules make a move or a close fail. For a rowset
// that has its rows already it is built with none and serves just for those events.
class ScriptedCursor : public RowCursor {
 public:
  ScriptedCursor(std::shared_ptr<Script> s, int connection, std::string source, std::vector<Row> rows = {})
      : script_(std::move(s)), connection_(connection), source_(std::move(source)), rows_(std::move(rows)) {}

  // Streaming: small blocks, so that code above meets block ends often.
  bool fetch(std::vector<Row>& out, size_t max) override {
    // A max of 0 means 8 rows. Twenty rows then come as 8, 8 and 4, with true, true and false
    // returned, so the last block is already reported as the last. Rows are moved out of this
    // cursor's own copy and cannot be fetched twice.
    size_t n = std::min(rows_.size() - next_, max ? max : size_t(8));
    out.clear();
    for (size_t i = 0; i < n; ++i) out.push_back(std::move(rows_[next_++]));
    return next_ < rows_.size();
  }

  void before_move_next(long row) override {
    if (Rule* r = script_->take_event("movenext", source_, connection_, row)) fail(*r, "movenext", row);
  }
  void close() override {
    if (Rule* r = script_->take_event("rsclose", source_, connection_)) fail(*r, "rsclose", 0);
  }

 private:
  void fail(const Rule& r, const char* kind, long row) {
    if (!FAILED(r.hr_)) return;
    LogEntry e;
    e.kind = kind;
    e.connection = connection_;
    e.text = source_;
    e.row = row;
    e.refused = true;
    script_->record(e);
    raise_rule(r, r.hr_, r.errors_);
  }
  std::shared_ptr<Script> script_;
  int connection_;
  std::string source_;
  std::vector<Row> rows_;
  size_t next_ = 0;
};

// One connection to the script. open gives it the number by which log entries, event rules and
// properties are told apart, so it must come before the other calls.
class ScriptedSession : public Session {
 public:
  explicit ScriptedSession(std::shared_ptr<Script> s) : script_(std::move(s)) {}

  void open(const std::string& connect, const std::string&, const std::string&, long, long) override {
    {
      std::lock_guard<std::recursive_mutex> lock(script_->mutex_);
      number_ = ++script_->connections_;
    }
    LogEntry e;
    e.kind = "connect";
    e.connection = number_;
    e.text = mask_password(connect);
    // The rule sees the connect string as passed in, while the log gets the result of
    // mask_password. No matching rule means the connect succeeds.
    Rule* r = script_->take(Rule::Kind::Connect, connect);
    if (r && FAILED(r->hr_)) {
      e.refused = true;
      script_->record(e);
      raise_rule(*r, r->hr_, r->errors_);
    }
    script_->record(e);
    connect_ = connect;
  }

  void close() override { log_simple("close"); }

  // Finds the rule for the command text, fills the caller's parameters from it and returns its
  // rows. Once the rule is looked up, each way out first records the entry, so the log also shows
  // commands that fail. A rule that sets a parameter the command lacks is an error, so a mistake
  // in the script does not go unnoticed.
  CommandResult execute(CommandRequest& req) override {
    LogEntry e;
    e.kind = req.from_recordset ? "open" : "execute";
    e.connection = number_;
    e.text = req.text;
    e.command_type = req.command_type;
    e.options = req.options;
    e.cursor_type = req.cursor_type;
    e.lock_type = req.lock_type;
    e.cursor_location = req.cursor_location;
    e.timeout = req.timeout;
    e.prepared = req.prepared;
    e.properties = req.properties;
    // Copied before the answer is applied, since an input-output parameter is overwritten: sent as
    // 1 and answered with 5, it appears as 1 in params_in and 5 in params_out.
    if (req.parameters)
      for (const auto& p : *req.parameters)
        if (p.direction == adParamInput || p.direction == adParamInputOutput || p.direction == adParamUnknown)
          e.params_in.push_back({p.name, p.type, p.direction, p.size, p.value});
    if (req.command_type == adCmdText) script_->write_text(connect_, req.text);
    Rule* r = script_->take(Rule::Kind::Exact, req.text);
    if (!r) {
      e.kind = "unmatched";
      script_->record(e);
      throw ProviderError(E_UNEXPECTED, kSource, "No scripted answer for the command: " + req.text);
    }
    if (FAILED(r->hr_)) {
      script_->record(e);
      raise_rule(*r, r->hr_, r->errors_);
    }
    CommandResult result;
    result.records_affected = r->affected_;
    if (req.parameters) {
      for (const auto& [name, v] : r->outputs_) {
        ParameterData* target = nullptr;
        for (auto& p : *req.parameters)
          if (strcasecmp(p.name.c_str(), name.c_str()) == 0) target = &p;
        if (!target) {
          script_->record(e);
          throw ProviderError(E_INVALIDARG, kSource,
                              "The scripted answer sets parameter " + name + ", which the command lacks: " + req.text);
        }
        target->value = v;
      }
      if (r->has_return_) {
        bool found = false;
        for (auto& p : *req.parameters)
          if (p.direction == adParamReturnValue) {
            p.value = r->return_;
            found = true;
          }
        if (!found) {
          script_->record(e);
          throw ProviderError(E_INVALIDARG, kSource,
                              "The scripted answer sets a return value, which the command lacks: " + req.text);
        }
      }
      for (const auto& p : *req.parameters)
        if (p.direction == adParamOutput || p.direction == adParamInputOutput || p.direction == adParamReturnValue)
          e.params_out.push_back({p.name, p.type, p.direction, p.size, p.value});
    } else if (!r->outputs_.empty() || r->has_return_) {
      script_->record(e);
      throw ProviderError(E_INVALIDARG, kSource, "The scripted answer sets parameters of a command that has none: " + req.text);
    }
    script_->record(e);
    if (r->has_rows_ && req.want_rows) {
      result.has_rows = true;
      for (const auto& c : r->columns_) {
        ColumnInfo ci = column_info(c);
        if (c.type == adLongVarWChar || c.type == adLongVarChar || c.type == adLongVarBinary)
          ci.attributes |= adFldLong;
        result.rowset.columns.push_back(ci);
      }
      // Both branches copy the rows, so the rule can answer again with the same data. Streamed
      // rows are left to the cursor; otherwise they travel in the rowset.
      if (streams(req)) {
        result.rowset.streaming = true;
        result.rowset.cursor = std::make_shared<ScriptedCursor>(script_, number_, req.text, r->rows_);
      } else {
        result.rowset.rows = r->rows_;
        result.rowset.cursor = std::make_shared<ScriptedCursor>(script_, number_, req.text);
      }
      if (!r->read_only_)
        result.rowset.writer = std::make_shared<ScriptedWriter>(script_, number_, req.text);
    }
    return result;
  }

  void begin_transaction() override { log_simple("begin"); }
  void commit() override { log_simple("commit"); }
  void rollback() override { log_simple("rollback"); }

  // A refused level is no error: the caller gets back the level it had and can compare.
  long set_isolation(long level, long previous) override {
    LogEntry e;
    e.kind = "isolation";
    e.connection = number_;
    e.isolation = level;
    bool refused;
    {
      std::lock_guard<std::recursive_mutex> lock(script_->mutex_);
      refused = std::find(script_->refused_.begin(), script_->refused_.end(), level) != script_->refused_.end();
    }
    e.refused = refused;
    script_->record(e);
    return refused ? previous : level;
  }

  // The schema number alone picks the rule; restrictions are logged but do not filter the rows.
  // The request is recorded before the lookup, so it is in the log even when no rule answers.
  RowSet open_schema(long schema, const std::vector<Value>& restrictions) override {
    LogEntry e;
    e.kind = "schema";
    e.connection = number_;
    e.schema = schema;
    e.restrictions = restrictions;
    e.text = "OpenSchema(" + std::to_string(schema) + ")";
    script_->record(e);
    Rule* r = script_->take(Rule::Kind::Schema, {}, schema);
    if (!r) throw ProviderError(E_UNEXPECTED, kSource, "No scripted answer for the schema rowset " + std::to_string(schema));
    if (FAILED(r->hr_)) raise_rule(*r, r->hr_, r->errors_);
    RowSet rs;
    for (const auto& c : r->columns_) rs.columns.push_back(column_info(c));
    rs.rows = r->rows_;
    return rs;
  }

  std::vector<std::pair<std::string, Value>> properties() override { return script_->properties_of(number_); }

 private:
  // Logs the call, failed where a rule says so, and raises the rule's failure.
  void log_simple(const char* kind) {
    LogEntry e;
    e.kind = kind;
    e.connection = number_;
    Rule* r = script_->take_event(kind, {}, number_);
    e.refused = r && FAILED(r->hr_);
    script_->record(e);
    if (e.refused) raise_rule(*r, r->hr_, r->errors_);
  }
  std::shared_ptr<Script> script_;
  int number_ = 0;
  std::string connect_;
};

class ScriptedProvider : public Provider {
 public:
  explicit ScriptedProvider(std::shared_ptr<Script> s) : script_(std::move(s)) {}
  std::string name() const override { return "scripted"; }
  std::unique_ptr<Session> create_session() override { return std::make_unique<ScriptedSession>(script_); }

 private:
  std::shared_ptr<Script> script_;
};

std::shared_ptr<Provider> make_provider(std::shared_ptr<Script> script) {
  return std::make_shared<ScriptedProvider>(std::move(script));
}

// Scopes can be nested, provided they end in reverse order: the destructor reinstates the provider
// that was set on entry, and a null one brings back the default. Sessions hold the script
// themselves, so they may outlive the scope.
Scope::Scope() : script_(std::make_shared<Script>()) { previous_ = set_provider(make_provider(script_)); }

Scope::~Scope() { set_provider(previous_); }

}  // namespace kvado::scripted
