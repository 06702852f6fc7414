// The scripted provider: a stand-in data source for tests of the code above
// this layer. A test writes rules, in order, that match a command's text and
// say what the data source answers; afterwards it reads the log of everything
// that was sent. The provider runs no SQL and judges nothing: a command that
// no rule matches fails with E_UNEXPECTED and a description that names it.
//
//   kvado::scripted::Scope scope;                     // installs it for this process
//   auto& s = scope.script();
//   s.on_exact("SELECT ID FROM Entity").rows({{"ID", kvado::adInteger}}, {{kvado::Value(7)}});
//   s.on_prefix("UPDATE").fail(DB_E_TIMEOUT).times(2);  // two time-outs ...
//   s.on_prefix("UPDATE").affected(1);                  // ... then success
//   ... run the code ...
//   EXPECT_EQ(s.lines()[0], "connect #1 Provider=SQLOLEDB.1;Password=***");
//
// Failures the data source can raise outside a command are scripted too: the
// MoveNext that leaves a given row, a transaction call, the close of a
// connection or a recordset. The log can be mirrored to a file, line by line as
// it grows, so that a test can read what was sent by a process that died; and
// the command texts can be written to a folder by dialect, for a parser to
// check (by default to $KV_SQL_TEXTS/scripted when that is set).
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kvado/provider.h"

namespace kvado::scripted {

struct Column {
  std::string name;
  DataTypeEnum type = adVarWChar;
  long size = 0;
  long attributes = adFldUpdatable | adFldIsNullable | adFldMayBeNull;
};

class Script;

class Rule {
 public:
  // How often the rule answers; a used-up rule no longer matches. Default once.
  Rule& once() { return times(1); }
  Rule& times(int n);
  Rule& always() { return times(-1); }
  // The answer: rows, records affected, output and return values, or a failure.
  Rule& rows(std::vector<Column> columns, std::vector<Row> rows = {});
  Rule& affected(long n);
  Rule& output(const std::string& parameter, const Value& v);
  Rule& return_value(const Value& v);
  // Without a list, one error record carries the HRESULT and its message.
  Rule& fail(HRESULT hr, std::vector<ErrorRecord> errors = {});
  // Recordsets opened through this rule refuse writes.
  Rule& read_only();
  int used() const { return used_; }

 private:
  friend class Script;
  friend class ScriptedSession;
  friend class ScriptedWriter;
  friend class ScriptedCursor;
  // Event rules hold "event\nsubject-regex" and, where given, a connection
  // number and a row number.
  enum class Kind { Exact, Prefix, Regex, Schema, Connect, Write, Event };
  bool matches(Kind kind, const std::string& text, long schema) const;
  Kind kind_ = Kind::Exact;
  std::string pattern_;
  long schema_ = 0;
  int count_ = 1;
  int used_ = 0;
  bool has_rows_ = false;
  std::vector<Column> columns_;
  std::vector<Row> rows_;
  long affected_ = -1;
  std::vector<std::pair<std::string, Value>> outputs_;
  bool has_return_ = false;
  Value return_;
  HRESULT hr_ = S_OK;
  std::vector<ErrorRecord> errors_;
  bool read_only_ = false;
  int connection_ = 0;  // Event: 0 for any connection
  long row_ = 0;        // Event "movenext": the row being left
};

struct ParamLog {
  std::string name;
  long type = 0;
  long direction = 0;
  long size = 0;
  Value value;
};

struct LogEntry {
  // "connect", "close", "execute" (Connection or Command Execute), "open"
  // (Recordset Open), "begin", "commit", "rollback", "isolation", "schema",
  // "insert", "update", "delete", "unmatched"; "movenext" and "rsclose" (the
  // close of a recordset) only where a rule failed them.
  std::string kind;
  int connection = 0;       // 1 for the first connection opened under the script, ...
  std::string text;         // command text, recordset source, or masked connect string
  long command_type = 0;
  long options = 0;
  long cursor_type = 0;
  long lock_type = 0;
  long cursor_location = 0;
  long timeout = 0;
  bool prepared = false;
  long isolation = 0;       // "isolation": the level asked for
  bool refused = false;     // "isolation": not taken; other kinds: the call failed
  long row = 0;             // "movenext": the row being left
  long schema = 0;
  std::vector<Value> restrictions;
  std::vector<ParamLog> params_in;
  std::vector<ParamLog> params_out;
  std::vector<std::pair<std::string, Value>> values;    // row writes: the values written
  std::vector<std::pair<std::string, Value>> original;  // update and delete: the row as read
  std::map<std::string, Value> properties;              // command properties
  // One line, for instance
  //   execute #1 type=4 options=132 text=EntityExistsById;1 in(@paramID=7) out(@paramExists=1)
  //   open #2 type=1 options=1 cursor=0 lock=1 location=2 text=SELECT ...
  //   update #1 source=SELECT * FROM Entity WHERE ID = 7 values(name='x', seqnum=2)
  std::string line() const;
};

class Script : public std::enable_shared_from_this<Script> {
 public:
  Script();
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;
  Rule& on_exact(const std::string& text);
  Rule& on_prefix(const std::string& text);
  Rule& on_regex(const std::string& pattern);
  // OpenSchema of that rowset number: rows() or fail().
  Rule& on_schema(long schema);
  // Open of a connection whose connect string matches (empty: any): fail().
  Rule& on_connect(const std::string& regex = {});
  // A row write ("insert", "update" or "delete") through a recordset whose
  // source matches (empty: any): fail(). Writes that no rule names succeed.
  Rule& on_write(const std::string& kind, const std::string& source_regex = {});
  // BeginTrans, CommitTrans, RollbackTrans or Close of the connection with
  // that number (0: any): fail(). A failed Close still closes.
  Rule& on_begin(int connection = 0);
  Rule& on_commit(int connection = 0);
  Rule& on_rollback(int connection = 0);
  Rule& on_close(int connection = 0);
  // The MoveNext that leaves row n (1-based) of a recordset whose source
  // matches (empty: any): fail(). A failed move stays on row n, so a repeated
  // MoveNext meets the rule again until its count is used up.
  Rule& on_move_next(long n, const std::string& source_regex = {});
  // Recordset.Close of a recordset whose source matches (empty: any): fail().
  // A failed Close still closes.
  Rule& on_recordset_close(const std::string& source_regex = {});
  // Connections keep their previous level when asked for this one.
  void refuse_isolation(long level);
  // A connection property ("Transaction DDL" is 8 and "Read-Only Data Source"
  // false unless set), for every connection or for the one with that number.
  void set_property(const std::string& name, const Value& v, int connection = 0);
  // Appends every log line, from now on, to that file as it is recorded.
  void mirror_to(const std::string& path);
  // Writes each command text (adCmdText) into folder/sqlserver or
  // folder/oracle, by the provider named in the connection's connect string,
  // one file per text; texts of other connections are not written. An empty
  // folder stops the writing.
  void write_texts_to(const std::string& folder);

  std::vector<LogEntry> log() const;
  std::vector<std::string> lines() const;
  std::vector<LogEntry> entries(const std::string& kind) const;
  void clear_log();
  // Rules with a count that were not used up, as "exact: <text>" and so on.
  std::vector<std::string> unused() const;

 private:
  friend class ScriptedSession;
  friend class ScriptedWriter;
  friend class ScriptedCursor;
  Rule& add(Rule::Kind kind, const std::string& pattern, long schema = 0);
  Rule& add_event(const std::string& event, const std::string& subject_regex, int connection, long row);
  // The first event rule for that event, subject, connection and row that
  // still has uses; counts the use.
  Rule* take_event(const std::string& event, const std::string& subject, int connection, long row = 0);
  std::vector<std::pair<std::string, Value>> properties_of(int connection) const;
  void write_text(const std::string& connect, const std::string& text);
  // The first rule that matches and still has uses; counts the use.
  Rule* take(Rule::Kind kind, const std::string& text, long schema = 0);
  void record(LogEntry e);

  mutable std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<Rule>> rules_;
  std::vector<LogEntry> log_;
  std::vector<long> refused_;
  std::vector<std::pair<std::string, Value>> properties_{
      {"Transaction DDL", Value(int32_t(8))},
      {"Read-Only Data Source", Value(false)},
      {"DBMS Name", Value("Scripted")},
      {"Provider Name", Value("scripted")}};
  std::map<int, std::vector<std::pair<std::string, Value>>> connection_properties_;
  int connections_ = 0;
  int mirror_fd_ = -1;
  std::string texts_folder_;
  unsigned texts_written_ = 0;
};

std::shared_ptr<Provider> make_provider(std::shared_ptr<Script> script);

// Installs a fresh script as the process-wide provider for its lifetime.
class Scope {
 public:
  Scope();
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  Script& script() { return *script_; }
  std::shared_ptr<Script> shared() { return script_; }

 private:
  std::shared_ptr<Script> script_;
  std::shared_ptr<Provider> previous_;
};

}  // namespace kvado::scripted
