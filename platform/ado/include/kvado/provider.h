// The interface between the object model and the providers that reach a data
// source. A provider makes sessions; a session is one open connection. The
// object model keeps cursors, rows and edits; a provider only runs commands,
// answers schema rowsets and writes back rows that a recordset changed.
//
// Providers report failures by raising ProviderError with the HRESULT and the
// error list; the object model copies the list into the connection's Errors.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kvado/enums.h"
#include "kvcom/variant.h"

namespace kvado {

using Value = kvcom::Variant;

// One entry of a connection's Errors collection.
struct ErrorRecord {
  HRESULT number = 0;
  int32_t native_error = 0;
  std::string sql_state;
  std::string source;
  std::string description;
};

class ProviderError : public kvcom::ComError {
 public:
  // The exception's source and description are those of the first record.
  ProviderError(HRESULT hr, std::vector<ErrorRecord> errors);
  ProviderError(HRESULT hr, const std::string& source, const std::string& description,
                const std::string& sql_state = {}, int32_t native_error = 0);
  const std::vector<ErrorRecord>& errors() const { return errors_; }

 private:
  std::vector<ErrorRecord> errors_;
};

struct ColumnInfo {
  std::string name;
  DataTypeEnum type = adVarWChar;
  long defined_size = 0;
  long attributes = adFldUpdatable | adFldIsNullable | adFldMayBeNull;
  uint8_t precision = 0;
  uint8_t scale = 0;
  std::string base_table;   // where the provider knows it
  std::string base_column;
  bool key = false;         // part of the base table's key
};

using Row = std::vector<Value>;

// Writes a recordset's changes back to the data source.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  // values: the new row; assigned: which of them the caller set. The writer
  // may fill values it learns (for example a generated key).
  virtual void insert_row(const std::vector<ColumnInfo>& columns, Row& values,
                          const std::vector<bool>& assigned) = 0;
  virtual void update_row(const std::vector<ColumnInfo>& columns, const Row& original,
                          const Row& values, const std::vector<bool>& changed) = 0;
  virtual void delete_row(const std::vector<ColumnInfo>& columns, const Row& original) = 0;
};

// The provider's side of an open recordset: what reaches the data source as
// the cursor moves and when it closes.
class RowCursor {
 public:
  virtual ~RowCursor() = default;
  // Before each MoveNext; row is the 1-based number of the row being left. A
  // failure leaves the cursor on that row.
  virtual void before_move_next(long row) { (void)row; }
  // A streaming cursor: replaces rows (the block already read, whose storage
  // it may reuse) by up to max further rows, 0 for a block of its choosing;
  // false once the data source has no more (rows may still have been read).
  virtual bool fetch(std::vector<Row>& rows, size_t max) {
    (void)max;
    rows.clear();
    return false;
  }
  // Recordset.Close (not the destruction of an unclosed recordset).
  virtual void close() {}
};

struct RowSet {
  std::vector<ColumnInfo> columns;
  std::vector<Row> rows;
  std::shared_ptr<RowWriter> writer;  // null when the rows cannot be written back
  std::shared_ptr<RowCursor> cursor;  // null when moves and Close never reach the provider
  // rows holds only what was fetched so far; the cursor fetches the rest.
  bool streaming = false;
};

struct ParameterData {
  std::string name;
  DataTypeEnum type = adEmpty;
  ParameterDirectionEnum direction = adParamInput;
  long size = 0;
  uint8_t precision = 0;
  uint8_t scale = 0;
  Value value;
};

struct CommandRequest {
  std::string text;                 // as the caller gave it (";1" suffix included)
  long command_type = adCmdText;    // adCmdText, adCmdStoredProc or adCmdTable
  long options = adCmdUnspecified;  // the options argument as passed
  long cursor_type = adOpenForwardOnly;
  long lock_type = adLockReadOnly;
  long cursor_location = adUseServer;
  long timeout = 30;                // seconds, 0 = none
  bool prepared = false;
  bool want_rows = true;            // false with adExecuteNoRecords
  bool from_recordset = false;      // Recordset.Open rather than Execute
  std::vector<ParameterData>* parameters = nullptr;  // output values are written back
  std::map<std::string, Value> properties;           // the command's provider properties
};

// Whether the rows of a request stream (RowSet::streaming): those of a
// forward-only recordset on a server-side cursor without output parameters,
// whose values only come once the rows are read.
bool streams(const CommandRequest& request);

struct CommandResult {
  bool has_rows = false;
  RowSet rowset;
  long records_affected = -1;
};

class Session {
 public:
  virtual ~Session() = default;
  virtual void open(const std::string& connect, const std::string& user,
                    const std::string& password, long connection_timeout, long options) = 0;
  virtual void close() = 0;
  virtual CommandResult execute(CommandRequest& request) = 0;
  virtual void begin_transaction() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  // Asks for an isolation level; returns the level in force afterwards, which
  // is the previous one when the data source does not take it.
  virtual long set_isolation(long level, long previous) = 0;
  virtual RowSet open_schema(long schema, const std::vector<Value>& restrictions) = 0;
  // The connection's provider properties, read after open.
  virtual std::vector<std::pair<std::string, Value>> properties() = 0;
};

class Provider {
 public:
  virtual ~Provider() = default;
  virtual std::string name() const = 0;
  virtual std::unique_ptr<Session> create_session() = 0;
};

// The process-wide provider: the ODBC one unless a test installs another.
// Passing null restores the ODBC provider. Returns the one in force before.
std::shared_ptr<Provider> set_provider(std::shared_ptr<Provider> provider);
std::shared_ptr<Provider> current_provider();
std::shared_ptr<Provider> make_odbc_provider();

// Replaces the value of every Password (or PWD) item of a connect string by
// "***", for anything that is shown or logged.
std::string mask_password(const std::string& connect);

}  // namespace kvado
