/*
 * Finds and stores single property values by running a one-name query and working on the recordset
 * it opens. Reading and writing share that query, run under Guarded and close the recordset
 * afterwards whatever happened; the shorter variants only choose which control block supplies the
 * connection. Before an open the order is attach, read or write, then detach with the flags the
 * attach returned. The exports at the end add argument and length checks and turn exceptions into
 * return codes, and the last one runs the whole sequence on a temporary handle.
 */
#include "runtime/properties.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dbcs.h"
#include "kvadoio/kvadoio.h"
#include "runtime/connect_string.h"
#include "runtime/control_block_internal.h"
#include "runtime/error_path.h"
#include "runtime/error_sites.h"
#include "runtime/logs.h"
#include "runtime/retry.h"
#include "runtime/session.h"
#include "runtime/sql_text.h"
#include "schema/ddl_render.h"

namespace kvadoio {
namespace {

constexpr long kTextNoRecords = kvado::adCmdText | kvado::adExecuteNoRecords;

std::string PropertyQuery(const std::string& name) {
  return "select * from KVProperties where Name = " + UnicodeLiteral(name);
}

// Opens the property's row (or no row) for reading and writing.
kvado::RecordsetPtr OpenPropertyRow(EncyclopediaHandle* h, ControlBlock* cb,
                                    const kvado::ConnectionPtr& connection, const std::string& name) {
  // Reads use the same optimistic lock as writes, so that WritePropertyRow can add or change a row
  // on the recordset it has just searched.
  kvado::RecordsetPtr rs = kvado::Recordset::Create();
  rs->SetCursorLocation(CursorLocationFor(h));
  OpenRecordsetWithRetry(cb, rs, PropertyQuery(name), connection, kvado::adOpenForwardOnly,
                         kvado::adLockOptimistic, kvado::adCmdText);
  return rs;
}

// Runs after the result is settled, so a failing close must not change it or throw past the
// caller.
void CloseQuietly(const kvado::RecordsetPtr& rs) {
  if (rs == nullptr) return;
  try {
    if (rs->State() == kvado::adStateOpen) rs->Close();
  } catch (...) {
  }
}

ControlBlock* PreOpenBlock(const EncyclopediaHandle* h) { return h != nullptr ? h->preOpenCb : nullptr; }
ControlBlock* MainBlock(const EncyclopediaHandle* h) { return h != nullptr ? h->controlBlock : nullptr; }

// The handle's pointer has to be cleared too: KVADOIO_GetEncyProperty and the next attach both
// take a non-null preOpenCb as a usable block. The handle itself must not be null.
void FreePreOpenBlock(EncyclopediaHandle* h) {
  ControlBlock* cb = h->preOpenCb;
  KVADOIO_FreeControlBlock(&cb);
  h->preOpenCb = nullptr;
}

}  // namespace

// The output is written only when a text value is found, so a caller's earlier content survives an
// absent row, a NULL Value or an error. The recordset is declared outside the guarded step so that
// it can still be closed when that step fails midway.
bool ReadPropertyRow(EncyclopediaHandle* h, ControlBlock* cb, const std::string& name, std::string* value) {
  // Without a connection there is nothing to read: no error to report.
  if (ConnectionIn(cb, kMainConnection) == nullptr) return false;
  bool present = false;
  kvado::RecordsetPtr rs;
  Guarded(cb, site::kPropertyRead, kMainConnection, [&] {
    rs = OpenPropertyRow(h, cb, ConnectionIn(cb, kMainConnection), name);
    if (!rs->IsEOF()) {
      kvado::Value v = rs->Fields()->Item("Value")->Value();
      if (v.type() == VT_BSTR) {
        if (value != nullptr) *value = v.as_string();
        present = true;
      }
    }
  });
  CloseQuietly(rs);
  return present;
}

bool WritePropertyRow(EncyclopediaHandle* h, ControlBlock* cb, const kvado::ConnectionPtr& connection,
                      const std::string& name, const std::string& value) {
  if (cb == nullptr || connection == nullptr) return false;
  bool written = false;
  kvado::RecordsetPtr rs;
  Guarded(cb, site::kPropertyWrite, kMainConnection, [&] {
    rs = OpenPropertyRow(h, cb, connection, name);
    // No row means a new one, which needs its Name; an existing row keeps the Name it has and only
    // its Value changes.
    if (rs->IsEOF()) {
      rs->AddNew();
      rs->PutCollect("Name", kvado::Value(name));
    }
    rs->PutCollect("Value", kvado::Value(value));
    UpdateRecordsetWithRetry(cb, rs);
    // Reached only once the update has gone through, so an error in any earlier step leaves the
    // result false.
    written = true;
  });
  CloseQuietly(rs);
  return written;
}

bool ReadEncyProperty(EncyclopediaHandle* h, const std::string& name, std::string* value) {
  return ReadPropertyRow(h, MainBlock(h), name, value);
}

bool ReadEncyPropertyPreOpen(EncyclopediaHandle* h, const std::string& name, std::string* value) {
  return ReadPropertyRow(h, PreOpenBlock(h), name, value);
}

bool WriteEncyPropertyOnBlock(EncyclopediaHandle* h, ControlBlock* cb, const std::string& name,
                              const std::string& value) {
  return WritePropertyRow(h, cb, ConnectionIn(cb, kMainConnection), name, value);
}

bool WriteEncyProperty(EncyclopediaHandle* h, const std::string& name, const std::string& value) {
  return WriteEncyPropertyOnBlock(h, MainBlock(h), name, value);
}

bool WriteEncyPropertyPreOpen(EncyclopediaHandle* h, const std::string& name, const std::string& value) {
  return WriteEncyPropertyOnBlock(h, PreOpenBlock(h), name, value);
}

// Text without leading digits gives 0, not the default: "12abc" yields 12 and "abc" yields 0. The
// default is for an absent or empty value, or an exception.
int32_t ReadIntEncyProperty(EncyclopediaHandle* h, ControlBlock* cb, const std::string& name, int32_t def) {
  try {
    std::string text;
    if (!ReadPropertyRow(h, cb, name, &text) || text.empty()) return def;
    errno = 0;
    long n = std::strtol(text.c_str(), nullptr, 10);
    // Clamps instead of wrapping, whether long has 32 or 64 bits: "3000000000" gives INT32_MAX and
    // "-3000000000" gives INT32_MIN.
    if (errno == ERANGE || n > INT32_MAX || n < INT32_MIN) return n < 0 ? INT32_MIN : INT32_MAX;
    return static_cast<int32_t>(n);
  } catch (...) {
    return def;
  }
}

// The flags record only what this call itself created. An attach that finds a connection already
// there reports no opened connection, so its matching detach leaves that connection to whoever
// opened it.
int32_t ADO_AttachPropertyConnection(EncyclopediaHandle* h, uint32_t* flags) {
  uint32_t made = 0;
  if (flags != nullptr) *flags = 0;
  if (h == nullptr) return -1;
  if (h->preOpenCb == nullptr) {
    ControlBlock* cb = nullptr;
    if (KVADOIO_MallocControlBlock(&cb) != 0 || cb == nullptr) return -1;
    h->preOpenCb = cb;
    made = kAttachMadeBlock;
  }
  ControlBlock* cb = h->preOpenCb;
  if (ConnectionIn(cb, kMainConnection) != nullptr) {
    if (flags != nullptr) *flags = made;
    return 0;
  }
  try {
    char connect[1024];
    if (Get_ADO_ConnectString(h->sqlPath, connect, sizeof connect) != 1)
      throw kvcom::ComError(E_INVALIDARG, "kvadoio", "The SQL path holds no connect string.");
    // Has to come before the uses of StoreType below, which select how the connect string is
    // prepared and whether a schema is required.
    DetectDatabaseType(h, connect);
    std::optional<PreparedConnect> prepared = PropertyConnectString(connect, h->StoreType);
    // On Oracle the schema name is pasted between double quotes into a statement further down, so
    // anything but a plain name is refused here.
    if (!prepared || (h->StoreType == kStoreOracle && !IsPlainSchemaName(prepared->schema)))
      throw kvcom::ComError(E_INVALIDARG, "kvadoio", "The connect string names no plain schema.");
    kvado::ConnectionPtr connection = kvado::Connection::Create();
    // Stored before it is opened, so the handler below must take it out again; otherwise the next
    // attach would find a non-null connection and report success on one that never opened.
    StoreConnection(cb, kMainConnection, connection);
    connection->Open(prepared->connect, "", "", 0);
    // The property query names KVProperties without a schema, and on Oracle the session's current
    // schema decides which table that is.
    if (h->StoreType == kStoreOracle)
      connection->Execute("alter session set current_schema = \"" + prepared->schema + "\"", nullptr,
                          kTextNoRecords);
  } catch (...) {
    StoreConnection(cb, kMainConnection, nullptr);
    if (made != 0) FreePreOpenBlock(h);
    return 4;
  }
  if (flags != nullptr) *flags = made | kAttachOpenedConnection;
  return 0;
}

// Undoes the attach in reverse, the connection before the block that holds it. With flags of 0
// nothing is touched.
void ADO_DetachPropertyConnection(EncyclopediaHandle* h, uint32_t flags) {
  if (h == nullptr) return;
  if ((flags & kAttachOpenedConnection) != 0) {
    if (kvado::ConnectionPtr c = ConnectionIn(h->preOpenCb, kMainConnection)) {
      try {
        c->Close();
      } catch (...) {
      }
    }
    StoreConnection(h->preOpenCb, kMainConnection, nullptr);
  }
  if ((flags & kAttachMadeBlock) != 0) FreePreOpenBlock(h);
}

}  // namespace kvadoio

// The caller's buffer must hold kPropertyValueSize bytes: the longest value accepted is 511 bytes
// plus the terminator, and a longer one fails rather than being cut. A pre-open block takes
// precedence over the main one whenever it exists.
KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_GetEncyProperty(EncyclopediaHandle* h, const char* name,
                                                              char* value) {
  try {
    if (h == nullptr || name == nullptr || value == nullptr) return -1;
    ControlBlock* cb = h->preOpenCb != nullptr ? h->preOpenCb : h->controlBlock;
    std::string text;
    if (!kvadoio::ReadPropertyRow(h, cb, name, &text) || text.size() >= kvadoio::kPropertyValueSize) return -1;
    lpDBCSStrNCpyTerm(value, text.c_str(), text.size());
    value[text.size()] = '\0';
    return 0;
  } catch (...) {
    return -1;
  }
}

// Unlike the read, this goes through the main control block only, so it fails while a handle has
// just a pre-open connection. The two names compared below cannot be changed through this export.
KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_SetEncyProperty(EncyclopediaHandle* h, const char* name,
                                                              const char* value) {
  try {
    if (h == nullptr || name == nullptr || value == nullptr) return -1;
    if (iDBCSStrICmp(name, "DDIDENT") == 0 || iDBCSStrICmp(name, "VersionRestriction") == 0) return -1;
    if (std::strlen(value) >= kvadoio::kPropertyValueSize) return -1;
    return kvadoio::WriteEncyProperty(h, name, value) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

KV_EXTERN_C KV_API int32_t KV_STDCALL ADO_GetEncyPropertyWithConnectString(const char* connect, const char* name,
                                                                           char* value) {
  try {
    auto h = std::make_unique<EncyclopediaHandle>();  // zeroed
    h->sqlPath[0] = '|';
    // The count leaves two bytes of sqlPath free, one for the leading bar and one for the
    // terminator.
    lpDBCSStrNCat(h->sqlPath, connect != nullptr ? connect : "", sizeof h->sqlPath - 2);
    uint32_t flags = 0;
    int32_t attached = kvadoio::ADO_AttachPropertyConnection(h.get(), &flags);
    // The attach has already undone its own work on failure, so no detach is due; its code is
    // passed on, which lets a caller tell a failed connection (4) from an unreadable property
    // (-1).
    if (attached != 0) return attached;
    int32_t result = KVADOIO_GetEncyProperty(h.get(), name, value);
    kvadoio::ADO_DetachPropertyConnection(h.get(), flags);
    return result;
  } catch (...) {
    return -1;
  }
}
