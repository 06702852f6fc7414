/*
 * Writes change-history rows through stored procedures and reads whether history is on.
 * ReadHistoryLoggingStatus stores two switches in the control block, and the log functions send
 * them on as @HistoryOn, so it has to run first. A function takes its command from the block, or
 * builds and stores it there, then fills the parameters and runs it with retry on the main
 * connection. Building and running both go through Guarded, and a failure that returns from it
 * ends in Failed.
 */
#include "runtime/history.h"

#include <cstring>

#include "dbcs.h"
#include "kvappcore/kvdesign.h"
#include "runtime/connect_string.h"
#include "runtime/control_block_internal.h"
#include "runtime/error_path.h"
#include "runtime/retry.h"

namespace kvadoio {
namespace {

constexpr long kProcedureNoRecords = kvado::adCmdStoredProc | kvado::adExecuteNoRecords;
constexpr int32_t kEntityBuildSite = 701;
constexpr int32_t kEntityRunSite = 702;
constexpr int32_t kFilesBuildSite = 703;
constexpr int32_t kFilesRunSite = 704;
constexpr int32_t kStatusBuildSite = 705;
constexpr int32_t kStatusRunSite = 706;
// Definitions are never logged.
constexpr int32_t kUnloggedClass = 2;
// Byte 413 bit 0 of the new record: log the change without asking what differs.
constexpr size_t kForceLogByte = 413;
// The old memo of a change is compared up to this many characters.
constexpr long kOldMemoChunk = 65531;

struct ParameterSpec {
  const char* name;
  kvado::DataTypeEnum type;
  long size;
};

// Reached with a catch code that Guarded returned, which means the main slot was empty; with a
// connection there the reporter would have ended the process. The cached command is dropped
// because it may be bound to a connection that is gone.
int32_t Failed(EncyclopediaHandle* h, ControlBlock* cb, CachedCommand which) {
  StoreCommand(cb, which, nullptr);
  h->IoResult = -2;
  return -2;
}

bool Oracle(const ControlBlock* cb) { return cb->ServerKind == kServerOracle; }

// The switch as the procedure takes it: Oracle 1 or 0, else a boolean.
kvado::Value HistoryOnValue(const ControlBlock* cb, int16_t on) {
  // ReadHistoryLoggingStatus stores -1 or 0. Here -1 goes out as 1 to Oracle and as true to other
  // servers, and 0 as 0 or false.
  if (Oracle(cb)) return kvado::Value(int32_t(on == -1 ? 1 : 0));
  return kvado::Value(on != 0);
}

kvado::ParameterPtr HistoryOnParameter(const ControlBlock* cb, const kvado::CommandPtr& command) {
  return Oracle(cb) ? command->CreateParameter("@HistoryOn", kvado::adInteger, kvado::adParamInput, 4)
                    : command->CreateParameter("@HistoryOn", kvado::adBoolean, kvado::adParamInput, 1);
}

// Binds the command to the connection that is in the main slot now. A cached command keeps that
// binding, so it must be dropped when the slot gets another connection.
kvado::CommandPtr NewProcedure(ControlBlock* cb) {
  kvado::CommandPtr command = kvado::Command::Create();
  command->SetActiveConnection(ConnectionIn(cb, kMainConnection));
  command->SetCommandType(kvado::adCmdStoredProc);
  command->SetCommandTimeout(cb->ADOTimeOut);
  command->SetPrepared(true);
  return command;
}

// A text no longer than the parameter's declared size, so that an over-long
// value is cut here rather than refused by the server.
kvado::Value BoundText(const kvado::ParameterPtr& p, const std::string& text) {
  return kvado::Value(CutToCharacters(text, static_cast<size_t>(p->Size())));
}

// The width bounds the scan, as a field filled to its end has no terminator.
std::string FieldText(const char* text, size_t width) {
  size_t n = 0;
  while (n < width && text[n] != '\0') ++n;
  return std::string(text, n);
}

const char* ActivityCode(int32_t activity) {
  if (activity == kHistoryDeleted) return "D";
  if (activity == kHistoryAdded) return "A";
  return "C";
}

// The old memo of the row the recordset stands on, by its PropType.
bool OldMemo(const kvado::RecordsetPtr& row, std::string* memo) {
  // A null PropType counts as 0 and gives no old memo. Type 2 has the memo in ShortProps and type
  // 3 in Properties, which is read as a chunk; other types leave the output untouched and return
  // false.
  kvado::Value kind = row->GetCollect("PropType");
  const int32_t propType = kind.is_empty_or_null() ? 0 : kind.as_i4();
  if (propType == 2) {
    *memo = row->GetCollect("ShortProps").as_string();
    return true;
  }
  if (propType == 3) {
    *memo = row->Fields()->Item("Properties")->GetChunk(kOldMemoChunk).as_string();
    return true;
  }
  return false;
}

// Whether the change alters anything the history records.
bool ChangeIsWorthLogging(EncyclopediaHandle* h, const kvado::RecordsetPtr& oldRow, const EntityRecord* oldRecord,
                          const EntityRecord* newRecord, const char* newMemo) {
  std::string oldMemo;
  const bool hasOldMemo = OldMemo(oldRow, &oldMemo);
  int records = 0, memos = 0, reserved = 0, differs = 0;
  // A row without an old memo is passed as null, not as an empty text. Of the outputs, differs
  // alone decides; the other counts are discarded.
  iNote_Entity_Differences(h, oldRecord, hasOldMemo ? oldMemo.c_str() : nullptr, newRecord, newMemo, &records,
                           &memos, &reserved, &differs);
  return differs != 0;
}

}  // namespace

// Walks one character at a time and copies the bytes passed. For three characters of a text made
// of a single byte, a pair and two more single bytes, that is 1 + 2 + 1 = 4 bytes. A shorter text
// comes back whole.
std::string CutToCharacters(const std::string& text, size_t n) {
  const char* p = text.c_str();
  for (size_t count = 0; count < n && *p != '\0'; ++count) p = lpDBCSCharNext(p);
  return std::string(text.c_str(), static_cast<size_t>(p - text.c_str()));
}

int32_t ReadHistoryLoggingStatus(EncyclopediaHandle* h) {
  ControlBlock* cb = h != nullptr ? h->controlBlock : nullptr;
  if (cb == nullptr) return -2;
  const CachedCommand which = CachedCommand::GetHistoryLoggingStatus;
  kvado::CommandPtr command = CommandIn(cb, which);
  if (command == nullptr) {
    int32_t caught = Guarded(cb, kStatusBuildSite, kMainConnection, [&] {
      command = NewProcedure(cb);
      const bool oracle = Oracle(cb);
      command->SetCommandText(oracle ? "GETHISTORYLOGGINGSTATUS" : "GetHistoryLoggingStatus;1");
      // The declared type follows the server, an integer on Oracle and a boolean elsewhere, and
      // the reading of the outputs below must keep to the same split.
      const kvado::DataTypeEnum type = oracle ? kvado::adInteger : kvado::adBoolean;
      const long size = oracle ? 4 : 1;
      command->Parameters()->Append(command->CreateParameter("@LogHistoryEntity", type, kvado::adParamOutput, size));
      command->Parameters()->Append(command->CreateParameter("@LogHistoryFiles", type, kvado::adParamOutput, size));
      // Stored last, so that a failure while appending parameters leaves no half-built command in
      // the cache.
      StoreCommand(cb, which, command);
    });
    if (caught != 0) return Failed(h, cb, which);
  }
  int32_t caught = Guarded(cb, kStatusRunSite, kMainConnection, [&] {
    ExecuteCommandWithRetry(cb, command, nullptr, kvado::Value(), kProcedureNoRecords);
    // A null output counts as off. On is kept as -1, the value HistoryOnValue tests for.
    auto on = [&](const char* name) -> int16_t {
      kvado::Value v = command->Parameters()->Item(name)->Value();
      if (v.is_empty_or_null()) return 0;
      if (Oracle(cb)) return v.as_i4() != 0 ? -1 : 0;
      return v.as_bool() ? -1 : 0;
    };
    // Set after the call has succeeded, so a failed call leaves both switches as they were.
    cb->entityHistoryOn = on("@LogHistoryEntity");
    cb->fileHistoryOn = on("@LogHistoryFiles");
  });
  if (caught != 0) return Failed(h, cb, which);
  return 0;
}

int32_t LogEntityHistory(EncyclopediaHandle* h, const kvado::RecordsetPtr& oldRow, const EntityRecord* oldRecord,
                         const EntityRecord* newRecord, uint16_t IOId, const char* newMemo, int32_t activity,
                         const uint32_t* entityId, int32_t entityClass) {
  ControlBlock* cb = h != nullptr ? h->controlBlock : nullptr;
  if (cb == nullptr) return -2;
  if (entityClass == kUnloggedClass) return 0;
  const CachedCommand which = CachedCommand::LogEntityHistoryUpdate;
  // The comparison applies to a change that comes with a new record and does not carry the force
  // bit; an added or deleted entity goes straight to the procedure. Here oldRow must stand on a
  // row, as the comparison reads its memo columns.
  if (activity == kHistoryChanged && newRecord != nullptr &&
      (reinterpret_cast<const uint8_t*>(newRecord)[kForceLogByte] & 1) == 0) {
    bool worth = true;
    if (Guarded(cb, kEntityRunSite, kMainConnection,
                [&] { worth = ChangeIsWorthLogging(h, oldRow, oldRecord, newRecord, newMemo); }) != 0)
      return Failed(h, cb, which);
    if (!worth) return 0;
  }
  kvado::CommandPtr command = CommandIn(cb, which);
  if (command == nullptr) {
    int32_t caught = Guarded(cb, kEntityBuildSite, kMainConnection, [&] {
      command = NewProcedure(cb);
      const ParameterSpec before[] = {{"@EID", kvado::adInteger, 4},
                                      {"@KVVersion", kvado::adVarChar, 15},
                                      {"@IONum", kvado::adInteger, 4},
                                      {"@Activity", kvado::adChar, 2}};
      const ParameterSpec after[] = {{"@inCRID", kvado::adVarChar, 40},
                                     {"@inChangeAudit", kvado::adVarChar, 7},
                                     {"@inWID", kvado::adInteger, 4}};
      // ADO matches parameters to the procedure by position unless told otherwise, so the order of
      // the appends matters: the first group, then @HistoryOn, whose type depends on the server,
      // then the rest.
      kvado::ParametersPtr p = command->Parameters();
      for (const ParameterSpec& s : before) p->Append(command->CreateParameter(s.name, s.type, kvado::adParamInput, s.size));
      p->Append(HistoryOnParameter(cb, command));
      for (const ParameterSpec& s : after) p->Append(command->CreateParameter(s.name, s.type, kvado::adParamInput, s.size));
      p->Item("@inWID")->SetValue(kvado::Value(int32_t(0)));
      StoreCommand(cb, which, command);
    });
    if (caught != 0) return Failed(h, cb, which);
  }
  int32_t caught = Guarded(cb, kEntityRunSite, kMainConnection, [&] {
    kvado::ParametersPtr p = command->Parameters();
    int32_t id = 0;
    // A change takes the id from the old row; an added or deleted entity, or a change without a
    // row, takes entityId. With neither, 0 is sent.
    if (activity == kHistoryChanged && oldRow != nullptr) id = oldRow->GetCollect("ID").as_i4();
    else if (entityId != nullptr) id = static_cast<int32_t>(*entityId);
    p->Item("@EID")->SetValue(kvado::Value(id));
    p->Item("@KVVersion")->SetValue(BoundText(p->Item("@KVVersion"), FieldText(cb->appTitle, sizeof cb->appTitle)));
    p->Item("@IONum")->SetValue(kvado::Value(int32_t(IOId)));
    p->Item("@Activity")->SetValue(kvado::Value(ActivityCode(activity)));
    // The switch does not stop the call: the procedure runs either way and is told the setting.
    p->Item("@HistoryOn")->SetValue(HistoryOnValue(cb, cb->entityHistoryOn));
    p->Item("@inCRID")->SetValue(BoundText(p->Item("@inCRID"), FieldText(h->activeCR, sizeof h->activeCR)));
    p->Item("@inChangeAudit")->SetValue(BoundText(p->Item("@inChangeAudit"), FieldText(cb->userId, sizeof cb->userId)));
    // Without the workspaces schema the parameter keeps its value, which is 0 from the build
    // unless an earlier call on this command set it.
    if (h->workspacesSchema != 0) p->Item("@inWID")->SetValue(kvado::Value(int32_t(h->WID)));
    // The text is set at each call here, while the other two commands get theirs once, when built.
    command->SetCommandText(Oracle(cb) ? "LOGENTITYHISTORYUPDATE" : "LogEntityHistoryUpdate;1");
    ExecuteCommandWithRetry(cb, command, nullptr, kvado::Value(), kProcedureNoRecords);
  });
  if (caught != 0) return Failed(h, cb, which);
  return 0;
}

int32_t LogFilesHistory(EncyclopediaHandle* h, const kvado::RecordsetPtr& fileRow, uint16_t IOId,
                        int32_t activity) {
  ControlBlock* cb = h != nullptr ? h->controlBlock : nullptr;
  if (cb == nullptr) return -2;
  const CachedCommand which = CachedCommand::LogFilesHistoryUpdate;
  kvado::CommandPtr command = CommandIn(cb, which);
  if (command == nullptr) {
    int32_t caught = Guarded(cb, kFilesBuildSite, kMainConnection, [&] {
      command = NewProcedure(cb);
      const ParameterSpec before[] = {{"@FName", kvado::adVarChar, 255},
                                      {"@KVVersion", kvado::adVarChar, 15},
                                      {"@IONum", kvado::adInteger, 4},
                                      {"@Activity", kvado::adChar, 2},
                                      {"@Audit", kvado::adVarChar, 7}};
      const ParameterSpec after[] = {{"@inCRID", kvado::adVarChar, 40}, {"@inWID", kvado::adInteger, 4}};
      kvado::ParametersPtr p = command->Parameters();
      for (const ParameterSpec& s : before) p->Append(command->CreateParameter(s.name, s.type, kvado::adParamInput, s.size));
      p->Append(HistoryOnParameter(cb, command));
      for (const ParameterSpec& s : after) p->Append(command->CreateParameter(s.name, s.type, kvado::adParamInput, s.size));
      p->Item("@inWID")->SetValue(kvado::Value(int32_t(0)));
      command->SetCommandText(Oracle(cb) ? "LOGFILESHISTORYUPDATE" : "LogFilesHistoryUpdate;1");
      StoreCommand(cb, which, command);
    });
    if (caught != 0) return Failed(h, cb, which);
  }
  int32_t caught = Guarded(cb, kFilesRunSite, kMainConnection, [&] {
    kvado::ParametersPtr p = command->Parameters();
    // Unlike an entity change, a file change is logged without a comparison. fileRow must stand on
    // the file's row, whose Name is read here and cut to the 255 characters declared for it.
    p->Item("@FName")->SetValue(BoundText(p->Item("@FName"), fileRow->GetCollect("Name").as_string()));
    p->Item("@KVVersion")->SetValue(BoundText(p->Item("@KVVersion"), FieldText(cb->appTitle, sizeof cb->appTitle)));
    p->Item("@IONum")->SetValue(kvado::Value(int32_t(IOId)));
    p->Item("@Activity")->SetValue(kvado::Value(ActivityCode(activity)));
    p->Item("@Audit")->SetValue(BoundText(p->Item("@Audit"), FieldText(cb->userId, sizeof cb->userId)));
    p->Item("@HistoryOn")->SetValue(HistoryOnValue(cb, cb->fileHistoryOn));
    p->Item("@inCRID")->SetValue(BoundText(p->Item("@inCRID"), FieldText(h->activeCR, sizeof h->activeCR)));
    if (h->workspacesSchema != 0) p->Item("@inWID")->SetValue(kvado::Value(int32_t(h->WID)));
    ExecuteCommandWithRetry(cb, command, nullptr, kvado::Value(), kProcedureNoRecords);
  });
  if (caught != 0) return Failed(h, cb, which);
  return 0;
}

}  // namespace kvadoio
