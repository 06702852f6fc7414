/*
 * Answers questions about an encyclopedia's workspaces, creates child workspaces, and counts or
 * deletes Class 3 rows of Entity. An exported call checks its arguments, picks the control block,
 * and does its server work inside Guarded, which turns a failure into a code. The guarded lambdas
 * write into locals of the caller, which are examined and handed out only after the guard returns.
 * Reads go through Query on the main connection, and texts go out through HandBackText. Result
 * codes are also left in the handle's IoResult by Done.
 */
#include "runtime/workspaces.h"

#include <cstring>

#include "kvadoio/kvadoio.h"
#include "runtime/connect_string.h"
#include "runtime/control_block_internal.h"
#include "runtime/error_path.h"
#include "runtime/logs.h"
#include "runtime/retry.h"

namespace kvadoio {
namespace {

// The no-records option tells ADO to build no recordset for statements that return no rows.
constexpr long kTextNoRecords = kvado::adCmdText | kvado::adExecuteNoRecords;
constexpr long kProcedureNoRecords = kvado::adCmdStoredProc | kvado::adExecuteNoRecords;
constexpr int32_t kNameSite = 225;
// Guarded gets this number both for the read-only check and for the tree, so the number alone does
// not tell the two apart.
constexpr int32_t kTreeSite = 19;
constexpr int32_t kCreateSite = 20;
constexpr int32_t kDefinitionsCountSite = 1;

int32_t Done(EncyclopediaHandle* h, int32_t result) {
  if (h != nullptr) h->IoResult = result;
  return result;
}

// Decides the SQL spelling: Oracle selects a function's value from Dual and tests bits with
// BITAND, while SQL Server needs the owner prefix on a scalar function and has the & operator.
bool Oracle(const ControlBlock* cb) { return cb->ServerKind == kServerOracle; }

// A read-only forward cursor on the main connection, opened with retries.
kvado::RecordsetPtr Query(EncyclopediaHandle* /*h*/, ControlBlock* cb, const std::string& text) {
  kvado::ConnectionPtr main = ConnectionIn(cb, kMainConnection);
  kvado::RecordsetPtr rs = kvado::Recordset::Create();
  // The connection was given the handle's cursor location when it opened.
  rs->SetCursorLocation(main->CursorLocation());
  OpenRecordsetWithRetry(cb, rs, text, main, kvado::adOpenForwardOnly, kvado::adLockReadOnly, kvado::adCmdText);
  return rs;
}

// The text of a value read as a narrow string.
std::string TextOf(const kvado::Value& v) { return v.is_empty_or_null() ? std::string() : VariantToText(v); }

}  // namespace

// With the text "Main", a size of 5 copies four letters and the terminator. A size of 4 yields an
// empty string, and in both cases the length comes back as 4.
void HandBackText(const std::string& text, char* buffer, uint32_t* length) {
  // The size has to be saved first, because the same variable is about to receive the text's
  // length.
  const uint32_t size = *length;
  *length = static_cast<uint32_t>(text.size());
  // The length is already stored here, so a caller can pass a null buffer to learn it and then
  // allocate one byte more.
  if (buffer == nullptr || size == 0) return;
  // The comparison is strict because the terminator needs a byte of its own.
  if (!text.empty() && text.size() < size)
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  else
    buffer[0] = '\0';
}

// Uses a plain catch in place of Guarded, so a failed count gives false and no error code. When
// all is nonzero the id is ignored.
bool WorkspaceExists(EncyclopediaHandle* h, ControlBlock* cb, uint32_t id, uint32_t all) {
  if (cb == nullptr || ConnectionIn(cb, kMainConnection) == nullptr) return false;
  try {
    const std::string text = all != 0 ? std::string("SELECT COUNT(*) Count FROM Workspaces")
                                      : Sprintf("SELECT COUNT(*) Count FROM Workspaces where ID=%d",
                                                static_cast<int>(id));
    kvado::RecordsetPtr rs = Query(h, cb, text);
    if (rs->IsEOF()) return false;
    kvado::Value count = rs->GetCollect("Count");
    return !count.is_empty_or_null() && count.as_i4() != 0;
  } catch (...) {
    return false;
  }
}

// The handle must not be null, since its WID goes into the query. The answer starts as true and
// changes only when the server returns 0, so a missing connection, a missing row, a null value and
// a failure all read as read-only.
bool QueryWorkspaceReadOnly(EncyclopediaHandle* h, ControlBlock* cb) {
  if (cb == nullptr || ConnectionIn(cb, kMainConnection) == nullptr) return true;
  bool readOnly = true;
  const int wid = static_cast<int>(h->WID);
  const std::string text = Oracle(cb) ? Sprintf("SELECT KVSF_WorkspaceIsReadOnly(%d) IsReadOnly from Dual", wid)
                                      : Sprintf("SELECT DBO.KVSF_WorkspaceIsReadOnly(%d) IsReadOnly", wid);
  // The guard's code can be dropped, because a failure leaves readOnly at its starting value.
  Guarded(cb, kTreeSite, kMainConnection, [&] {
    kvado::RecordsetPtr rs = Query(h, cb, text);
    if (rs->IsEOF()) return;
    kvado::Value v = rs->GetCollect("IsReadOnly");
    readOnly = v.is_empty_or_null() || v.as_i4() != 0;
  });
  return readOnly;
}

// Runs the stored procedure through a command that is built once and kept in the block. The handle
// must not be null, and newId is -1 unless the procedure returns an id.
int32_t CreateChildWorkspace(EncyclopediaHandle* h, const kvado::ConnectionPtr& connection, int32_t parentId,
                             const std::string& name, const std::string& createdBy,
                             const std::string& description, uint16_t IOId, int32_t* newId) {
  // Falls back to the block used before the encyclopedia is fully open, so the call also works at
  // that stage.
  ControlBlock* cb = h->controlBlock != nullptr ? h->controlBlock : h->preOpenCb;
  // This exit does not go through Done, so IoResult and newId keep their old values.
  if (cb == nullptr) return -1;
  cb->IOId = IOId;
  *newId = -1;
  int32_t serverError = 0;
  int32_t caught = Guarded(cb, kCreateSite, kMainConnection, [&] {
    // A cached command keeps the connection it was built with; the connection argument is used
    // only when the command is built here.
    kvado::CommandPtr command = CommandIn(cb, CachedCommand::WorkspacesCreate);
    if (command == nullptr) {
      command = kvado::Command::Create();
      command->SetActiveConnection(connection);
      command->SetCommandTimeout(cb->ADOTimeOut);
      command->SetPrepared(true);
      kvado::ParametersPtr p = command->Parameters();
      // ADO passes parameters by position unless told otherwise, so the order of these calls must
      // match the procedure's declaration. The names must match the lookups further down.
      p->Append(command->CreateParameter("@pParentWID", kvado::adInteger, kvado::adParamInput, 4));
      p->Append(command->CreateParameter("@pChildWSName", kvado::adVarChar, kvado::adParamInput, 80));
      p->Append(command->CreateParameter("@pCreatedBy", kvado::adVarChar, kvado::adParamInput, 80));
      p->Append(command->CreateParameter("@pDescription", kvado::adVarChar, kvado::adParamInput, 2000));
      p->Append(command->CreateParameter("@pRetID", kvado::adInteger, kvado::adParamOutput, 4));
      p->Append(command->CreateParameter("@pRetError", kvado::adInteger, kvado::adParamOutput, 4));
      command->SetCommandText("KVSP_WorkspacesCreate");
      // Stored only after the last setting, so a throw halfway leaves no half-built command for
      // the next call to find.
      StoreCommand(cb, CachedCommand::WorkspacesCreate, command);
    }
    kvado::ParametersPtr p = command->Parameters();
    // The command remembers its values between calls, so each input has to be set every time or
    // the previous workspace's value would be sent again.
    p->Item("@pParentWID")->SetValue(kvado::Value(parentId));
    p->Item("@pChildWSName")->SetValue(kvado::Value(name));
    p->Item("@pCreatedBy")->SetValue(kvado::Value(createdBy));
    p->Item("@pDescription")->SetValue(kvado::Value(description));
    ExecuteCommandWithRetry(cb, command, nullptr, kvado::Value(), kProcedureNoRecords);
    // Output parameters hold their values only after the command has run.
    kvado::Value id = p->Item("@pRetID")->Value();
    kvado::Value error = p->Item("@pRetError")->Value();
    *newId = id.is_empty_or_null() ? -1 : id.as_i4();
    serverError = error.is_empty_or_null() ? 0 : error.as_i4();
  });
  // The server's own error goes first: if @pRetError is 50, the caller gets 50. A failure before
  // that value is read leaves serverError at 0, and the answer is then -2.
  if (serverError != 0) return Done(h, serverError);
  return Done(h, caught != 0 ? -2 : 0);
}

}  // namespace kvadoio

using kvadoio::ConnectionIn;
using kvadoio::Done;
using kvadoio::kMainConnection;

KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_WorkspaceEnabledEncy(EncyclopediaHandle* h) {
  return h != nullptr ? static_cast<int32_t>(h->workspacesSchema) : 0;
}

KV_EXTERN_C KV_API uint32_t KV_STDCALL KVADOIO_GetWorkspaceID(EncyclopediaHandle* h) {
  return h != nullptr ? h->WID : 0;
}

// A workspace without a row is not an error: the name stays empty, the length becomes 0 and the
// result is 0.
KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_GetWorkspaceName(EncyclopediaHandle* h, char* buffer,
                                                               uint32_t* length) {
  if (h == nullptr || length == nullptr) return Done(h, -2);
  try {
    ControlBlock* cb = h->controlBlock != nullptr ? h->controlBlock : h->preOpenCb;
    if (cb == nullptr || ConnectionIn(cb, kMainConnection) == nullptr) return Done(h, -2);
    std::string name;
    if (kvadoio::WorkspaceExists(h, cb, h->WID, 0)) {
      int32_t caught = kvadoio::Guarded(cb, kvadoio::kNameSite, kMainConnection, [&] {
        kvado::RecordsetPtr rs = kvadoio::Query(
            h, cb, kvadoio::Sprintf("select Name from Workspaces where ID = N'%d'", static_cast<int>(h->WID)));
        if (!rs->IsEOF()) name = kvadoio::TextOf(rs->GetCollect("Name"));
      });
      if (caught != 0) return Done(h, -2);
    }
    kvadoio::HandBackText(name, buffer, length);
    return Done(h, 0);
  } catch (...) {
    // Covers what is thrown outside the guarded query, such as a failed allocation while the text
    // is built.
    return Done(h, -2);
  }
}

// Unlike the name, the tree is read only through the open control block, with no fallback to the
// earlier one.
KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_GetWorkspaceTree(EncyclopediaHandle* h, char* buffer,
                                                               uint32_t* length) {
  if (h == nullptr || length == nullptr) return Done(h, -2);
  ControlBlock* cb = h->controlBlock;
  if (cb == nullptr || ConnectionIn(cb, kMainConnection) == nullptr) return Done(h, -2);
  bool row = false;
  std::string tree;
  int32_t caught = kvadoio::Guarded(cb, kvadoio::kTreeSite, kMainConnection, [&] {
    kvado::RecordsetPtr rs = kvadoio::Query(h, cb, kvadoio::Oracle(cb)
                                                       ? "SELECT KVSF_WorkspacesRetrieveTree(0) RetXML FROM Dual"
                                                       : "SELECT DBO.KVSF_WorkspacesRetrieveTree(0) RetXML");
    if (rs->IsEOF()) return;
    // Tells a query without rows apart from a row whose text is empty; the two are handed back
    // differently.
    row = true;
    kvado::FieldPtr field = rs->Fields()->Item("RetXML");
    // A long field is read whole, so that the length handed back is the
    // length of the text itself, whatever the buffer.
    if ((field->Attributes() & kvado::adFldLong) != 0) {
      const long size = field->ActualSize();
      if (size > 0) tree = kvadoio::TextOf(field->GetChunk(size));
    } else {
      tree = kvadoio::TextOf(field->Value());
    }
  });
  if (caught != 0) return Done(h, -2);
  // Without a row only the length is set and the buffer is left untouched, whereas an empty text
  // would put an empty string into it.
  if (!row) {
    *length = 0;
    return Done(h, 0);
  }
  kvadoio::HandBackText(tree, buffer, length);
  return Done(h, 0);
}

// IOId also serves as the guard's site number, and a failure returns the guard's own code, not a
// fixed -2.
KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_DeleteAllUndefinedDefs(EncyclopediaHandle* h, uint16_t IOId) {
  ControlBlock* cb = h != nullptr ? h->controlBlock : nullptr;
  if (cb == nullptr) return Done(h, -2);
  cb->IOId = IOId;
  // Picks rows with bit 1024 set, whatever other bits are there: 1029 is 1024 + 5 and matches,
  // while 5 does not.
  const char* text = kvadoio::Oracle(cb)
                         ? "delete from Entity where BITAND(ToAssc,1024) = 1024 and (Class = 3)"
                         : "delete from Entity where (ToAssc & 1024) = 1024 and (Class = 3)";
  int32_t caught = kvadoio::Guarded(cb, IOId, kMainConnection, [&] {
    kvadoio::ExecuteSqlWithRetry(cb, ConnectionIn(cb, kMainConnection), text, nullptr, kvadoio::kTextNoRecords);
  });
  return Done(h, caught);
}

// The count is written only after a row of a known type has been read. On -1 the caller's variable
// keeps its old value.
KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_GetCountOfAllDefs(EncyclopediaHandle* h, uint32_t* count,
                                                                uint16_t /*IOId*/) {
  ControlBlock* cb = h != nullptr ? h->controlBlock : nullptr;
  if (cb == nullptr || count == nullptr) return Done(h, -2);
  int32_t result = 0;
  int32_t caught = kvadoio::Guarded(cb, kvadoio::kDefinitionsCountSite, kMainConnection, [&] {
    kvado::RecordsetPtr rs = kvadoio::Query(h, cb, "select count(*) from Entity where Class = 3");
    if (rs->IsEOF()) {
      result = -1;
      return;
    }
    kvado::FieldPtr field = rs->Fields()->Item(0L);
    // Providers differ in the type they give a count, so integer, decimal and numeric are all
    // accepted and converted through text in one way.
    const long type = field->Type();
    if (type != kvado::adInteger && type != kvado::adDecimal && type != kvado::adNumeric) {
      result = -1;
      return;
    }
    *count = static_cast<uint32_t>(std::stoul(kvadoio::TextOf(field->Value())));
  });
  // A caught failure goes before the -1 set inside the guard.
  return Done(h, caught != 0 ? caught : result);
}
