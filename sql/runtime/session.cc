/*
 * Takes an encyclopedia handle from a path to a set of open, configured connections and back
 * again. ADOSetEncyclopedia stores and validates the path and then calls ConnectEncyclopedia;
 * Open_ADO_Encyclopedia calls it only when no main connection is open. ConnectEncyclopedia fills
 * the control block, opens the connection slots, loads settings and table names, and hands a
 * failed attempt to TotalClose_ADO_Databases. The handle and its control block carry the shared
 * state, and TotalClose_ADO_Databases frees the block, so pointers to it must not be kept across
 * that call.
 */
#include "runtime/session.h"

#include <strings.h>

#include <cstring>
#include <optional>
#include <string>

#include "dbcs.h"
#include "kvado/ado.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/kvdutils.h"
#include "runtime/access.h"
#include "runtime/column_catalog.h"
#include "runtime/connect_string.h"
#include "runtime/control_block_internal.h"
#include "runtime/error_path.h"
#include "runtime/error_sites.h"
#include "runtime/later_steps.h"
#include "runtime/logs.h"
#include "runtime/properties.h"
#include "runtime/retry.h"
#include "schema/ddl_render.h"

namespace kvadoio {
namespace {

constexpr const char* kSection = "ADO";
// For statements that return no rows: adExecuteNoRecords tells ADO not to build a recordset.
constexpr long kTextNoRecords = kvado::adCmdText | kvado::adExecuteNoRecords;
// Stamped on the control block while the deadlock priority is set; LoadSessionSettings, called
// soon after, puts the caller's IOId back.
constexpr uint16_t kDeadlockPriorityIOId = 8640;
// Marks any exception from the login block of ConnectEncyclopedia, not just COM errors, and so
// decides whether the later Oracle settings are attempted.
constexpr int32_t kLoginFailed = kCatchComError;
// Stays inside ConnectEncyclopedia, which turns each failure into -2; there it only has to differ
// from 0 and from kLoginFailed.
constexpr int32_t kWorkspaceMissing = 841;
// The position is the index into h->tableNames, so the order must not change. The names are also
// matched against the server's TableName column.
constexpr const char* kTableNames[6] = {"Entity", "Relationship", "Entity_History",
                                        "Entity_Flags", "Files", "Files_History"};

// For Oracle the schema goes into a quoted identifier as it stands, so the caller must have passed
// it through IsPlainSchemaName first.
void OpenConnection(ControlBlock* cb, int slot, const EncyclopediaHandle* h, const PreparedConnect& connect,
                    long isolation) {
  kvado::ConnectionPtr c = kvado::Connection::Create();
  // Stored before Open, so that a connection whose Open or later setup throws is still found and
  // released by TotalClose_ADO_Databases.
  StoreConnection(cb, slot, c);
  c->SetCommandTimeout(cb->ADOTimeOut);
  // Has to be set before Open, the call this time-out governs.
  c->SetConnectionTimeout(cb->ADOTimeOut);
  c->Open(connect.connect, "", "", 0);
  c->SetCursorLocation(CursorLocationFor(h));
  c->SetIsolationLevel(isolation);
  if (h->StoreType == kStoreOracle)
    c->Execute("alter session set current_schema = \"" + connect.schema + "\"", nullptr, kTextNoRecords);
}

// Oracle's language settings: letters, digits and "_" only, for they go into
// a statement as they are.
bool PlainSetting(const std::string& value) {
  // Plain ASCII ranges keep the locale out of the test. "BINARY_CI" passes, "BINARY CI" is refused
  // for its space, and an empty value passes.
  for (char c : value)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// The statements of the two settings, empty where a setting is empty; null
// when one is refused.
std::optional<std::pair<std::string, std::string>> ReadOracleNlsSettings(const ControlBlock* cb) {
  char comp[256] = "", sort[256] = "";
  KVDUtils_ReadSetting(kSection, "ADONLSComp", "", comp, sizeof comp);
  KVDUtils_ReadSetting(kSection, "ADONLSSort", "", sort, sizeof sort);
  // One refused value rejects both settings, and ConnectEncyclopedia then fails the connection
  // instead of going on without them.
  if (!PlainSetting(comp) || !PlainSetting(sort)) {
    WriteIndentedIoLog(cb, std::string("ConnectEncyclopedia - language setting refused: ") + comp + " " + sort);
    return std::nullopt;
  }
  // An empty half means the session keeps its own setting; ConnectEncyclopedia skips that
  // statement.
  std::pair<std::string, std::string> out;
  if (*comp != '\0') out.first = std::string("alter session set NLS_COMP = \"") + comp + "\"";
  if (*sort != '\0') out.second = std::string("alter session set NLS_SORT = \"") + sort + "\"";
  return out;
}

// Brings the cursor bookkeeping to its empty state: depth -1 goes with slots that are all null.
// Unlike TotalClose_ADO_Databases, it does not call Close on the recordsets it drops.
void ResetCursorState(ControlBlock* cb) {
  cb->entityStack.depth = -1;
  cb->relationStack.depth = -1;
  cb->thirdStack.depth = -1;
  for (QueryStackId stack : {QueryStackId::Entity, QueryStackId::Relation, QueryStackId::Third})
    for (int i = 0; i < kQueryStackSlots; ++i) StoreStackRecordset(cb, stack, i, nullptr);
  StoreEntityByIdRecordset(cb, nullptr);
  StoreEntityByGuidRecordset(cb, nullptr);
  cb->memoSource = 0;
  for (int i = 0; i < kCachedCommands; ++i) StoreCommand(cb, static_cast<CachedCommand>(i), nullptr);
}

// Copies into a fixed field, cutting what does not fit: "Entity_History" in a field of 8 becomes
// "Entity_". Clearing first leaves no remains of a longer earlier text, and the last byte is set
// to zero whatever the copy did. The size must be at least 1, as size - 1 would wrap.
void CopyField(char* field, size_t size, const std::string& text) {
  std::string cut = text.substr(0, size - 1);
  std::memset(field, 0, size);
  lpDBCSStrNCpyTerm(field, cut.c_str(), cut.size());
  field[size - 1] = '\0';
}

// The schema is taken from the connect string's "Initial Catalog" item. A missing item gives an
// empty string, so callers check the result before building a statement with it.
std::string SchemaOfPath(const EncyclopediaHandle* h) {
  char connect[1024] = "";
  Get_ADO_ConnectString(h->sqlPath, connect, sizeof connect);
  return ConnectStringItem(connect, "Initial Catalog").value_or("");
}

// An error from Close is swallowed so that the slot is emptied regardless. A slot that is already
// empty is accepted, which lets callers loop over slots that were not opened.
void CloseAndRelease(ControlBlock* cb, int slot) {
  if (kvado::ConnectionPtr c = ConnectionIn(cb, slot)) {
    try {
      c->Close();
    } catch (...) {
    }
  }
  StoreConnection(cb, slot, nullptr);
}

}  // namespace

// The caller owns the returned object; ConnectEncyclopedia puts it in the control block, where
// DestroyColumnCatalog deals with it.
ColumnCatalog* NewColumnCatalog(bool workspaces) {
  auto* c = new ColumnCatalog;
  c->entity = {"Name", "ID", "Class", "Type", "ToArrow", "FromArrow", "SeqNum", "Audit", "UpdateDate", "ToAssc",
               "FromAssc"};
  c->relationship = {"ID1", "Relation", "ID2"};
  if (workspaces) {
    for (auto* list : {&c->entity, &c->relationship}) {
      list->push_back("WID");
      list->push_back("WFlags");
    }
  }
  // Copied after the workspace columns were added, so the Oracle list has them too. Only the name
  // Audit, a reserved word in Oracle, differs; its position stays the same.
  c->oracleEntity = c->entity;
  for (std::string& name : c->oracleEntity)
    if (name == "Audit") name = "KVAudit";
  c->outsideLink = {"DDID", "ToBeSentToNORVA", "SentToNORVA", "NORVALinkIn", "NORVALinkOut"};
  return c;
}

// The defaults are opposite: with neither flag set, Oracle gets a server-side cursor and the other
// stores a client-side one. Each store type looks only at its own flag.
long CursorLocationFor(const EncyclopediaHandle* h) {
  if (h == nullptr) return kvado::adUseClient;
  if (h->StoreType == kStoreOracle) return h->clientCursorWanted != 0 ? kvado::adUseClient : kvado::adUseServer;
  return h->serverCursorWanted != 0 ? kvado::adUseServer : kvado::adUseClient;
}

void LoadSessionSettings(EncyclopediaHandle* h, uint16_t IOId) {
  ControlBlock* cb = h->controlBlock;
  if (cb == nullptr) return;
  cb->IOId = IOId;
  // The default when the SingleThread property is missing or unusable: 0 for Oracle, 1 otherwise.
  cb->singleThreadMode = h->StoreType == kStoreOracle ? 0 : 1;
  std::string mode;
  if (ReadEncyProperty(h, "SingleThread", &mode)) {
    // Leading spaces are dropped, then the rest must be exactly one digit from 0 to 2. "  2" gives
    // 2, while "3", "2 " and "02" leave the default in place.
    size_t start = mode.find_first_not_of(' ');
    std::string digits = start == std::string::npos ? "" : mode.substr(start);
    if (digits == "0" || digits == "1" || digits == "2") cb->singleThreadMode = digits[0] - '0';
  }
  std::string trans, cmd;
  ReadEncyProperty(h, "LogTransFullFilePath", &trans);
  ReadEncyProperty(h, "LogCmdFullFilePath", &cmd);
  CopyField(cb->LogTransFullFilePath, sizeof cb->LogTransFullFilePath, SpecialLogPath(cb, trans));
  CopyField(cb->LogCmdFullFilePath, sizeof cb->LogCmdFullFilePath, SpecialLogPath(cb, cmd));
}

// Makes the reader session the one SQL Server prefers to end in a deadlock, so that writers on the
// other connections win. Other store types get IoResult 0 without a statement.
void SetLowDeadlockPriority(EncyclopediaHandle* h, uint16_t IOId) {
  ControlBlock* cb = h->controlBlock;
  if (cb == nullptr) return;
  cb->IOId = IOId;
  if (h->StoreType != kStoreSqlServer) {
    h->IoResult = 0;
    return;
  }
  int32_t caught = Guarded(cb, site::kReaderDeadlockPriority, kReaderConnection, [&] {
    ConnectionIn(cb, kReaderConnection)->Execute("set deadlock_priority low", nullptr, kTextNoRecords);
  });
  h->IoResult = caught == 0 ? 0 : -2;
}

// Starts from the plain table names and, with workspaces, replaces those for which the server
// names a view. An error part way through the rows gives -2 with the names replaced so far left in
// the handle.
int32_t ResolveTableNamesFor(EncyclopediaHandle* h, uint16_t IOId, bool workspaces) {
  ControlBlock* cb = h->controlBlock;
  if (cb != nullptr) cb->IOId = IOId;
  if (cb == nullptr || (h->StoreType != kStoreSqlServer && h->StoreType != kStoreOracle)) {
    h->IoResult = -2;
    return -2;
  }
  // Filled in before the query, so a table the server does not mention keeps its plain name.
  for (int i = 0; i < 6; ++i) CopyField(h->tableNames[i], sizeof h->tableNames[i], kTableNames[i]);
  int32_t caught = 0;
  if (workspaces) {
    std::string query;
    if (h->StoreType == kStoreSqlServer) {
      query = Sprintf("SELECT * FROM dbo.KVSF_WorkspacesRetrieveViewNames('%d')", static_cast<int>(h->WID));
    } else {
      std::string schema = SchemaOfPath(h);
      // The schema becomes part of the statement inside double quotes, so only a plain name may go
      // on.
      if (!IsPlainSchemaName(schema)) {
        h->IoResult = -2;
        return -2;
      }
      query = Sprintf("SELECT * FROM TABLE(\"%s\".KVSF_WSRETRIEVEVIEWNAMES('%d'))", schema.c_str(),
                      static_cast<int>(h->WID));
    }
    caught = Guarded(cb, site::kTableNames, kMainConnection, [&] {
      kvado::RecordsetPtr rs = kvado::Recordset::Create();
      rs->SetCursorLocation(CursorLocationFor(h));
      OpenRecordsetWithRetry(cb, rs, query, ConnectionIn(cb, kMainConnection), kvado::adOpenForwardOnly,
                             kvado::adLockReadOnly, kvado::adCmdText);
      while (!rs->IsEOF()) {
        std::string table = rs->Fields()->Item("TableName")->Value().as_string();
        // Case is ignored, so a server answer of "ENTITY_FLAGS" still matches "Entity_Flags" and
        // sets index 3.
        for (int i = 0; i < 6; ++i)
          if (strcasecmp(table.c_str(), kTableNames[i]) == 0)
            CopyField(h->tableNames[i], sizeof h->tableNames[i], rs->Fields()->Item("ViewName")->Value().as_string());
        MoveNextWithRetry(cb, rs);
      }
      rs->Close();
    });
  }
  h->IoResult = caught == 0 ? 0 : -2;
  return h->IoResult;
}

// Asks the encyclopedia itself whether workspaces are on; ResolveTableNamesFor is for callers that
// have already decided.
int32_t ResolveTableNames(EncyclopediaHandle* h, uint16_t IOId) {
  return ResolveTableNamesFor(h, IOId, KVADOIO_WorkspaceEnabledEncy(h) != 0);
}

void ReadConnectionSessionIds(EncyclopediaHandle* h) {
  ControlBlock* cb = h->controlBlock;
  // Both queries name their column sid, so one piece of code reads either result. Other store
  // types have no query and leave the ids untouched.
  const char* query = h->StoreType == kStoreSqlServer ? "Select Convert(int, @@SPID) as sid"
                      : h->StoreType == kStoreOracle  ? "select sid from v$session where audsid=userenv('SESSIONID')"
                                                      : nullptr;
  if (cb == nullptr || query == nullptr) return;
  // The lock connection exists only on Oracle, so elsewhere the loop ends at the reader.
  int last = h->StoreType == kStoreOracle ? kLockConnection : kReaderConnection;
  for (int slot = kMainConnection; slot <= last; ++slot) {
    // Each slot has its own guard, so a failure caught on one does not keep the next from being
    // read. The site number and the array index both use slot - 1, which relies on slots being
    // numbered consecutively from 1.
    Guarded(cb, site::kServerProcessId1 + slot - 1, slot, [&] {
      kvado::RecordsetPtr rs = kvado::Recordset::Create();
      // Opened without retry, so a time-out here is not waited out. The result code is raised
      // again below to bring it to the guard.
      HRESULT hr = OpenRecordsetDirect(rs, query, ConnectionIn(cb, slot), kvado::adOpenForwardOnly,
                                       kvado::adLockReadOnly, kvado::adCmdText);
      if (FAILED(hr)) throw kvcom::ComError(hr, "kvadoio", "The server process id could not be read.");
      if (!rs->IsEOF()) cb->serverProcessIds[slot - 1] = rs->Fields()->Item("sid")->Value().as_i4();
      rs->Close();
    });
  }
}

// Opens connections first, then loads what depends on them, and checks for failure once near the
// end. Problems met on the way are gathered in failure, so that closing happens in one place.
int32_t ConnectEncyclopedia(EncyclopediaHandle* h, uint16_t IOId) {
  if (h == nullptr) return -2;
  // A block already on the handle is reused. After a failed attempt there is none, because
  // TotalClose_ADO_Databases frees it, and the next call makes a new one.
  if (h->controlBlock == nullptr) {
    ControlBlock* made = nullptr;
    if (KVADOIO_MallocControlBlock(&made) != 0 || made == nullptr) return -2;
    h->controlBlock = made;
  }
  ControlBlock* cb = h->controlBlock;
  cb->IOId = IOId;
  // Read before the connections open: OpenConnection applies ADOTimeOut, and the retry code uses
  // the count and the wait as soon as a wrapped call times out.
  cb->ADORetryCount = KVDUtils_ReadSettingInt(kSection, "ADORetryCount", -1, 0);
  cb->ADORetryWait = KVDUtils_ReadSettingInt(kSection, "ADORetryWait", 25, 0);
  cb->ADORetryDelay = KVDUtils_ReadSettingInt(kSection, "ADORetryDelay", 0, 0);
  cb->ADOTimeOut = KVDUtils_ReadSettingInt(kSection, "ADOTimeOut", 30, 0);
  SingleThreadLockTick() = 0;
  cb->statusCallback = h->statusCallback;
  SetControlBlockUser(cb, ProcessUserId(), ProcessAppTitle());

  int32_t failure = 0;
  try {
    cb->lastAdoError = 0;
    cb->lastNativeError = 0;
    // The control block may come from an earlier connect, so its catalog goes before a new one is
    // stored below.
    DestroyColumnCatalog(cb);
    char connect[1024] = "";
    Get_ADO_ConnectString(h->sqlPath, connect, sizeof connect);
    // Must come before the lines that read h->StoreType to choose the server kind, the connect
    // string form and the number of connections.
    DetectDatabaseType(h, connect);
    cb->ServerKind = ServerKindOf(h->StoreType);
    bool oracle = h->StoreType == kStoreOracle;
    std::optional<PreparedConnect> prepared = OpenConnectString(connect, h->StoreType);
    // Checked before a connection opens, because OpenConnection writes the schema into an Oracle
    // statement. The exception ends in the catch block below as kLoginFailed.
    if (!prepared || (oracle && !IsPlainSchemaName(prepared->schema))) {
      WriteIndentedIoLog(cb, "ConnectEncyclopedia - the connect string names no plain schema");
      throw kvcom::ComError(E_INVALIDARG, "kvadoio", "The connect string names no plain schema.");
    }
    OpenConnection(cb, kMainConnection, h, *prepared, kvado::adXactReadCommitted);
    OpenConnection(cb, kIdentityConnection, h, *prepared, kvado::adXactReadCommitted);
    // On SQL Server the reader uses read uncommitted, so it does not wait for locks held by
    // writers. Oracle has no such level and gets read committed.
    OpenConnection(cb, kReaderConnection, h, *prepared,
                   oracle ? kvado::adXactReadCommitted : kvado::adXactReadUncommitted);
    if (oracle) OpenConnection(cb, kLockConnection, h, *prepared, kvado::adXactReadCommitted);
    if (h->StoreType == kStoreSqlServer) {
      kvado::Value readOnly =
          ConnectionIn(cb, kMainConnection)->Properties()->Item("Read-Only Data Source")->Value();
      cb->readOnlySource = readOnly.as_bool() ? -1 : 0;
    }
    SetLowDeadlockPriority(h, kDeadlockPriorityIOId);
    h->sqlServerFlag = h->StoreType == kStoreSqlServer ? 1 : 0;
    LoadSessionSettings(h, IOId);
    bool workspaces = ReadIntEncyProperty(h, cb, "WorkspacesSchema", 0) != 0;
    h->workspacesSchema = workspaces ? 1 : 0;
    // Recorded, not thrown: the rest of the login still runs, and the connections are closed at
    // the common failure test.
    if (workspaces && !WorkspaceExists(h, cb, h->WID, 0)) failure = kWorkspaceMissing;
    cb->columnCatalog = NewColumnCatalog(workspaces);
    ResolveTableNames(h, IOId);
  } catch (...) {
    failure = kLoginFailed;
  }

  // A failed login skips the steps below that would talk to the server.
  bool loggedIn = failure != kLoginFailed;
  if (loggedIn && h->StoreType == kStoreOracle) {
    std::optional<std::pair<std::string, std::string>> nls = ReadOracleNlsSettings(cb);
    if (!nls) {
      failure = -2;
    } else {
      int32_t caught = Guarded(cb, site::kOracleLanguageSettings, kMainConnection, [&] {
        // Applied to each of the four Oracle connections, since alter session affects only the
        // session that runs it; otherwise the same comparison could give different results by
        // connection.
        for (const std::string& statement : {nls->first, nls->second}) {
          if (statement.empty()) continue;
          for (int slot = kMainConnection; slot <= kLockConnection; ++slot)
            ConnectionIn(cb, slot)->Execute(statement, nullptr, kTextNoRecords);
        }
      });
      if (caught != 0) failure = caught;
    }
  }
  // Runs on success and failure alike, so the closing code below also starts from empty cursor
  // stacks.
  ResetCursorState(cb);
  if (failure != 0) {
    // Frees the control block and clears the handle's pointer, so cb is dangling after this call
    // and the function must return without using it.
    TotalClose_ADO_Databases(h, IOId);
    return -2;
  }
  ReadConnectionSessionIds(h);
  MeasureServerTimeDelta(h);
  WriteIndentedIoLog(cb, Sprintf("ConnectEncyclopedia - spIds(%d, %d, %d, %d)", cb->serverProcessIds[0],
                                 cb->serverProcessIds[1], cb->serverProcessIds[2], cb->serverProcessIds[3]));
  return 0;
}

}  // namespace kvadoio

// Selects an encyclopedia: the path and project name are settled first, then validation, then the
// connection. A validation failure is returned with its own code, before ConnectEncyclopedia is
// called.
KV_EXTERN_C KV_API int32_t KV_STDCALL ADOSetEncyclopedia(EncyclopediaHandle* h, const char* sqlPath,
                                                         uint8_t* typeTable3, uint8_t* typeTable1,
                                                         uint32_t modeWord, uint32_t passedOn) {
  try {
    if (h == nullptr || sqlPath == nullptr) return -2;
    // A caller may pass the handle's own buffer; copying it onto itself with strcpy would be
    // undefined. For other paths, >= keeps room for the terminating zero.
    if (sqlPath != h->sqlPath) {
      if (std::strlen(sqlPath) >= sizeof h->sqlPath) {
        h->IoResult = -2;
        return -2;
      }
      std::strcpy(h->sqlPath, sqlPath);
    }
    if (Get_ADO_ProjectName(h->sqlPath, h->projectName, sizeof h->projectName) != 1) {
      h->IoResult = -2;
      return -2;
    }
    h->typeTable3 = typeTable3;
    h->typeTable1 = typeTable1;
    h->lockMode = 0;
    h->netId = 0;
    h->selected = 1;
    int32_t readOnly = 0, lockReadOnly = 0, oldLayout = 0, inventory = 0, older = 0, older6 = 0;
    char message[1025] = "";
    int32_t validated = ADO_Validate_Ency(h, nullptr, 0, modeWord, &readOnly, &lockReadOnly, &oldLayout, nullptr, 0,
                                          &inventory, &older, &older6, 0, 0, message, passedOn);
    if (validated != 0) {
      h->IoResult = validated;
      return validated;
    }
    h->IoResult = kvadoio::ConnectEncyclopedia(h, 0);
    // Cleared before loading, so that rights from a previously selected encyclopedia do not
    // remain.
    kvadoio::access::ClearEncyclopediaPermissions(h);
    kvadoio::access::LoadUserPermissions(h);
    return h->IoResult;
  } catch (...) {
    if (h != nullptr) h->IoResult = -2;
    return -2;
  }
}

// An open main connection counts as the whole encyclopedia being open, so a repeated call returns
// 0 without touching the session.
KV_EXTERN_C KV_API int32_t KV_STDCALL Open_ADO_Encyclopedia(const char* /*path*/, const char* /*entityBase*/,
                                                            const char* /*relationBase*/, EncyclopediaHandle* h,
                                                            uint32_t /*dataFiles*/, uint16_t IOId) {
  try {
    if (h == nullptr) return -2;
    if (kvadoio::ConnectionIn(h->controlBlock, kvadoio::kMainConnection) != nullptr) {
      h->IoResult = 0;
      return 0;
    }
    h->IoResult = kvadoio::ConnectEncyclopedia(h, IOId);
    return h->IoResult;
  } catch (...) {
    if (h != nullptr) h->IoResult = -2;
    return -2;
  }
}

// Closes nothing: the connections stay up for the next Open_ADO_Encyclopedia, and only
// TotalClose_ADO_Databases ends them.
KV_EXTERN_C KV_API int32_t KV_STDCALL Close_ADO_Encyclopedia(const char* /*entityBase*/,
                                                             const char* /*relationBase*/, EncyclopediaHandle* h,
                                                             uint32_t /*dataFiles*/, uint16_t IOId) {
  if (h != nullptr && h->controlBlock != nullptr) h->controlBlock->IOId = IOId;
  return 0;
}

// Works from the inside out: recordsets and cached commands go before the connections they use,
// and the control block that holds them goes last. A second call returns at once, because the
// handle's pointer is then null.
KV_EXTERN_C KV_API void KV_STDCALL TotalClose_ADO_Databases(EncyclopediaHandle* h, uint16_t IOId) {
  try {
    if (h == nullptr || h->controlBlock == nullptr) return;
    ControlBlock* cb = h->controlBlock;
    cb->IOId = IOId;
    kvadoio::DestroyColumnCatalog(cb);
    if (kvadoio::ConnectionIn(cb, kvadoio::kMainConnection) != nullptr) {
      cb->entityStack.depth = -1;
      cb->relationStack.depth = -1;
      cb->thirdStack.depth = -1;
      for (auto stack : {kvadoio::QueryStackId::Entity, kvadoio::QueryStackId::Relation,
                         kvadoio::QueryStackId::Third}) {
        for (int i = 0; i < kQueryStackSlots; ++i) {
          kvado::RecordsetPtr rs = kvadoio::StackRecordset(cb, stack, i);
          if (rs == nullptr) continue;
          // Guarded one by one, so a recordset that fails to close is still dropped and the
          // remaining slots are still handled.
          try {
            if (rs->State() == kvado::adStateOpen) rs->Close();
          } catch (...) {
          }
          kvadoio::StoreStackRecordset(cb, stack, i, nullptr);
        }
      }
      kvadoio::StoreEntityByIdRecordset(cb, nullptr);
      kvadoio::StoreEntityByGuidRecordset(cb, nullptr);
      for (int i = 0; i < kCachedCommands; ++i)
        kvadoio::StoreCommand(cb, static_cast<kvadoio::CachedCommand>(i), nullptr);
      kvadoio::CloseAndRelease(cb, kvadoio::kMainConnection);
    }
    // The lock slot is included for each store type; where it was not opened, CloseAndRelease just
    // stores null again.
    for (int slot = kvadoio::kIdentityConnection; slot <= kvadoio::kLockConnection; ++slot)
      kvadoio::CloseAndRelease(cb, slot);
    ControlBlock* freed = cb;
    KVADOIO_FreeControlBlock(&freed);
    // Cleared so that a later ConnectEncyclopedia allocates a new block instead of using the freed
    // one.
    h->controlBlock = nullptr;
  } catch (...) {
  }
}
