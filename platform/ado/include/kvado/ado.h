// An object model shaped like ADO: Connection, Command, Parameter, Recordset,
// Field, Errors and Properties, held by shared pointers as ADO's smart
// pointers hold them, so that data-access code reads as ADO code does:
//
//   ConnectionPtr conn = Connection::Create();
//   conn->Open(connect_string);
//   RecordsetPtr rs = Recordset::Create();
//   rs->Open("SELECT * FROM Entity", conn, adOpenForwardOnly, adLockReadOnly, adCmdText);
//   while (!rs->IsEOF()) { long id = rs->Fields()->Item("ID")->Value().as_i4(); rs->MoveNext(); }
//
// Every failure raises kvcom::ComError (the HRESULT, a source, a description)
// and, where a connection is involved, leaves the details in its Errors.
// A forward-only recordset on a server-side cursor streams: it holds one block
// of rows and fetches the next as it moves, so MoveNext can fail like Open
// (RecordCount is -1, and it cannot return to a block it left). Other
// recordsets hold all their rows on the client side.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "kvado/enums.h"
#include "kvado/provider.h"
#include "kvcom/hresult.h"

namespace kvado {

class Connection;
class Command;
class Recordset;
class Field;
class Fields;
class Parameter;
class Parameters;
class Property;
class Properties;
class Error;
class Errors;
struct CursorData;

using ConnectionPtr = std::shared_ptr<Connection>;
using CommandPtr = std::shared_ptr<Command>;
using RecordsetPtr = std::shared_ptr<Recordset>;
using FieldPtr = std::shared_ptr<Field>;
using FieldsPtr = std::shared_ptr<Fields>;
using ParameterPtr = std::shared_ptr<Parameter>;
using ParametersPtr = std::shared_ptr<Parameters>;
using PropertyPtr = std::shared_ptr<Property>;
using PropertiesPtr = std::shared_ptr<Properties>;
using ErrorPtr = std::shared_ptr<Error>;
using ErrorsPtr = std::shared_ptr<Errors>;

class Error {
 public:
  explicit Error(ErrorRecord r) : r_(std::move(r)) {}
  long Number() const { return r_.number; }
  long NativeError() const { return r_.native_error; }
  const std::string& SQLState() const { return r_.sql_state; }
  const std::string& Source() const { return r_.source; }
  const std::string& Description() const { return r_.description; }
  const ErrorRecord& record() const { return r_; }

 private:
  ErrorRecord r_;
};

class Errors {
 public:
  long Count() const { return static_cast<long>(items_.size()); }
  // 0-based; raises adErrItemNotFound when out of range.
  ErrorPtr Item(long index) const;
  void Clear() { items_.clear(); }
  void add(const ErrorRecord& r) { items_.push_back(std::make_shared<Error>(r)); }

 private:
  std::vector<ErrorPtr> items_;
};

class Property {
 public:
  Property(std::string name, kvado::Value value, bool writable = true)
      : name_(std::move(name)), value_(std::move(value)), writable_(writable) {}
  const std::string& Name() const { return name_; }
  const kvado::Value& Value() const { return value_; }
  DataTypeEnum Type() const;
  void SetValue(const kvado::Value& v);

 private:
  std::string name_;
  kvado::Value value_;
  bool writable_;
};

class Properties {
 public:
  long Count() const { return static_cast<long>(items_.size()); }
  // By name (letter case ignored) or 0-based position; adErrItemNotFound when missing.
  PropertyPtr Item(const std::string& name) const;
  PropertyPtr Item(long index) const;
  bool has(const std::string& name) const;
  void add(const std::string& name, const kvado::Value& v, bool writable = true);
  void clear() { items_.clear(); }

 private:
  std::vector<PropertyPtr> items_;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  static ConnectionPtr Create();
  ~Connection();

  // Opens with the process-wide provider. An empty connect string uses
  // ConnectionString(). Options other than adConnectUnspecified are passed on.
  void Open(const std::string& connect = {}, const std::string& user = {},
            const std::string& password = {}, long options = adConnectUnspecified);
  void Close();
  // options: command type (adCmdText, adCmdTable, adCmdStoredProc) | adExecuteNoRecords.
  // Returns an open recordset when the command gave rows, else a closed one.
  RecordsetPtr Execute(const std::string& text, long* records_affected = nullptr,
                       long options = adCmdUnspecified);
  long BeginTrans();  // the nesting level, 1
  void CommitTrans();
  void RollbackTrans();
  RecordsetPtr OpenSchema(long schema, const kvado::Value& restrictions = kvado::Value());

  long State() const { return session_ ? adStateOpen : adStateClosed; }
  long IsolationLevel() const { return isolation_; }
  void SetIsolationLevel(long level);
  long CommandTimeout() const { return command_timeout_; }
  void SetCommandTimeout(long seconds);
  long ConnectionTimeout() const { return connection_timeout_; }
  void SetConnectionTimeout(long seconds);
  long CursorLocation() const { return cursor_location_; }
  void SetCursorLocation(long location);
  // After Open, without its password unless "Persist Security Info=True".
  const std::string& ConnectionString() const { return connect_; }
  void SetConnectionString(const std::string& text);
  long Attributes() const { return 0; }
  const std::string& Provider() const { return provider_name_; }
  ErrorsPtr Errors() const { return errors_; }
  PropertiesPtr Properties() const { return properties_; }
  bool InTransaction() const { return transaction_level_ > 0; }

  // For the object model: the open session, or raises adErrObjectClosed.
  Session& session();
  // Runs a provider call: clears Errors first; a failure fills Errors and
  // raises ComError with the same HRESULT.
  template <class F>
  auto call(const char* what, F&& f) -> decltype(f());
  [[noreturn]] void raise(HRESULT hr, const std::string& description);
  // Changes at every Open, so a recordset can tell that the session it was
  // read from is gone.
  uint64_t generation() const { return generation_; }

 private:
  Connection() = default;
  [[noreturn]] void rethrow(const char* what);

  std::unique_ptr<kvado::Session> session_;
  std::string connect_;
  std::string provider_name_;
  long isolation_ = adXactReadCommitted;
  long command_timeout_ = 30;
  long connection_timeout_ = 15;
  long cursor_location_ = adUseServer;
  int transaction_level_ = 0;
  uint64_t generation_ = 0;
  ErrorsPtr errors_ = std::make_shared<kvado::Errors>();
  PropertiesPtr properties_ = std::make_shared<kvado::Properties>();
};

class Parameter {
 public:
  const std::string& Name() const { return d_.name; }
  void SetName(const std::string& n) { d_.name = n; }
  DataTypeEnum Type() const { return d_.type; }
  void SetType(DataTypeEnum t) { d_.type = t; }
  ParameterDirectionEnum Direction() const { return d_.direction; }
  void SetDirection(ParameterDirectionEnum d) { d_.direction = d; }
  long Size() const { return d_.size; }
  void SetSize(long s) { d_.size = s; }
  uint8_t Precision() const { return d_.precision; }
  void SetPrecision(uint8_t p) { d_.precision = p; }
  uint8_t NumericScale() const { return d_.scale; }
  void SetNumericScale(uint8_t s) { d_.scale = s; }
  const kvado::Value& Value() const { return d_.value; }
  void SetValue(const kvado::Value& v) { d_.value = v; }
  // Appends to a text or byte value (the first call after SetValue replaces).
  void AppendChunk(const kvado::Value& chunk);
  ParameterData& data() { return d_; }

 private:
  ParameterData d_;
};

class Parameters {
 public:
  long Count() const { return static_cast<long>(items_.size()); }
  // By name (letter case ignored) or 0-based position; adErrItemNotFound when missing.
  ParameterPtr Item(const std::string& name) const;
  ParameterPtr Item(long index) const;
  void Append(const ParameterPtr& p);
  void Delete(const std::string& name);
  const std::vector<ParameterPtr>& items() const { return items_; }

 private:
  std::vector<ParameterPtr> items_;
};

class Command : public std::enable_shared_from_this<Command> {
 public:
  static CommandPtr Create();

  ConnectionPtr ActiveConnection() const { return connection_; }
  void SetActiveConnection(const ConnectionPtr& c);
  const std::string& CommandText() const { return text_; }
  void SetCommandText(const std::string& t) { text_ = t; }
  long CommandType() const { return type_; }
  void SetCommandType(long t);
  long CommandTimeout() const { return timeout_; }
  void SetCommandTimeout(long seconds);
  bool Prepared() const { return prepared_; }
  void SetPrepared(bool p) { prepared_ = p; }
  long State() const { return adStateClosed; }
  // The provider properties of a command, such as "NDatatype".
  PropertiesPtr Properties() const { return properties_; }
  ParametersPtr Parameters() const { return parameters_; }
  ParameterPtr CreateParameter(const std::string& name = {}, DataTypeEnum type = adEmpty,
                               ParameterDirectionEnum direction = adParamInput, long size = 0,
                               const kvado::Value& value = kvado::Value());
  // parameters: a VT_ARRAY|VT_VARIANT of input values by position, or EMPTY.
  // options: adExecuteNoRecords and, optionally, a command type.
  RecordsetPtr Execute(long* records_affected = nullptr, const kvado::Value& parameters = kvado::Value(),
                       long options = adCmdUnspecified);

 private:
  Command();
  ConnectionPtr connection_;
  std::string text_;
  long type_ = adCmdUnknown;
  long timeout_ = 30;
  bool prepared_ = false;
  PropertiesPtr properties_ = std::make_shared<kvado::Properties>();
  ParametersPtr parameters_ = std::make_shared<kvado::Parameters>();
};

class Field {
 public:
  Field(std::shared_ptr<CursorData> cursor, size_t index) : cursor_(std::move(cursor)), index_(index) {}
  const std::string& Name() const;
  DataTypeEnum Type() const;
  long DefinedSize() const;
  // Bytes of the current value: the byte count of binary values, two bytes per
  // character of Unicode text, the narrow byte count of other text; 0 for NULL.
  long ActualSize() const;
  long Attributes() const;
  uint8_t Precision() const;
  uint8_t NumericScale() const;
  kvado::Value Value() const;
  kvado::Value OriginalValue() const;
  // Starts an edit of the current row when none is in progress.
  void SetValue(const kvado::Value& v);
  // Reads the next `length` characters (text) or bytes (binary) of the value,
  // from where the previous GetChunk on this row stopped; NULL past the end.
  kvado::Value GetChunk(long length);
  // The first call after a move (or after Update) replaces the value, later
  // calls append to it.
  void AppendChunk(const kvado::Value& chunk);

 private:
  std::shared_ptr<CursorData> cursor_;
  size_t index_;
};

class Fields {
 public:
  explicit Fields(std::shared_ptr<CursorData> cursor) : cursor_(std::move(cursor)) {}
  long Count() const;
  // By name (letter case ignored) or 0-based position; adErrItemNotFound when missing.
  FieldPtr Item(const std::string& name) const;
  FieldPtr Item(long index) const;

 private:
  std::shared_ptr<CursorData> cursor_;
};

class Recordset : public std::enable_shared_from_this<Recordset> {
 public:
  static RecordsetPtr Create();
  ~Recordset();

  // source: command text; options: command type (adCmdText, adCmdTable,
  // adCmdStoredProc, adCmdUnspecified).
  void Open(const std::string& source, const ConnectionPtr& connection,
            long cursor_type = adOpenUnspecified, long lock_type = adLockUnspecified,
            long options = adCmdUnspecified);
  // Cancels an edit in progress and drops the rows.
  void Close();
  long State() const;

  bool IsEOF() const;
  bool IsBOF() const;
  void MoveFirst();
  void MoveNext();
  void MovePrevious();
  void MoveLast();
  void Move(long rows);
  long RecordCount() const;
  long AbsolutePosition() const;  // 1-based; -1 at BOF, -3 at EOF
  FieldsPtr Fields() const;
  kvado::Value GetCollect(const std::string& name) const;
  void PutCollect(const std::string& name, const kvado::Value& v);

  // criteria: "COLUMN op value" with op one of = <> < > <= >= LIKE, the value a
  // number, a 'quoted text' (quotes doubled) or a #date#. Leaves the cursor on
  // the first match, or at EOF (forward) / BOF (backward) when none.
  void Find(const std::string& criteria, long skip_records = 0,
            long direction = adSearchForward);
  void AddNew();
  void Update();
  void CancelUpdate();
  void Delete(long affect = adAffectCurrent);
  long EditMode() const;

  long CursorLocation() const { return cursor_location_; }
  void SetCursorLocation(long location);
  long CursorType() const;
  long LockType() const;
  const std::string& Source() const { return source_; }
  ConnectionPtr ActiveConnection() const;

  // For the object model: a recordset over rows a provider returned.
  void attach(RowSet rows, const ConnectionPtr& connection, const std::string& source,
              long cursor_type, long lock_type);

 private:
  Recordset();
  void require_open() const;
  // A forward-only server cursor cannot move back.
  void require_backward() const;
  [[noreturn]] void raise(HRESULT hr, const std::string& description) const;
  void finish_edit_before_move();
  // One row on, past deleted rows; a streaming cursor fetches its next block
  // when it runs past the one it holds.
  void step_forward();
  void refill();

  std::shared_ptr<CursorData> cursor_;
  std::string source_;
  long cursor_location_ = adUseServer;
};

// The schema extension's catalogue: it holds the connection that creation
// work runs on.
class Catalog {
 public:
  static std::shared_ptr<Catalog> Create() { return std::shared_ptr<Catalog>(new Catalog()); }
  ConnectionPtr ActiveConnection() const { return connection_; }
  void SetActiveConnection(const ConnectionPtr& c) { connection_ = c; }

 private:
  Catalog() = default;
  ConnectionPtr connection_;
};
using CatalogPtr = std::shared_ptr<Catalog>;

std::string without_password(const std::string& connect);

template <class F>
auto Connection::call(const char* what, F&& f) -> decltype(f()) {
  errors_->Clear();
  try {
    return f();
  } catch (...) {
    rethrow(what);
  }
}

}  // namespace kvado
