// Exported entry points of the record engine: thin wrappers that find the
// handle, run the C++ core and turn what it throws into a result code.
#include "kviolib/kviolib.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "disk_file.h"
#include "kviolib/testing.h"
#include "index_file.h"
#include "memo_file.h"
#include "record_file.h"

namespace kvio {
namespace {

// One entry of the handle table. Just the pointer that matches `kind` is set and the other two
// stay null, so `kind` must be checked before any of them is dereferenced.
struct Open {
  Kind kind;
  std::unique_ptr<RecordFile> record;
  std::unique_ptr<MemoFile> memo;
  std::unique_ptr<IndexFile> index;
};

// Held by `run` for the whole of each operation, so the handle table, the lookup slots and the
// planned fault need no locking of their own. It is not recursive: a body passed to `run` must not
// call another entry point that uses `run`, or it would deadlock.
std::mutex g_mutex;
std::unordered_map<uint32_t, Open> g_open;
uint32_t g_next_handle = 1;
// Atomic because `run` stores into it after the lock is released, and the getter and setter at the
// end take no lock. There is one value for the whole process, not one per thread, and a successful
// operation leaves the previous error in place.
std::atomic<int> g_last_error{0};
std::atomic<int> g_open_mode{KVIO_MODE_READ_WRITE};

// Either of the two low bits makes the mode writable: 1, 2 and 3 do, while 0 and 4 do not, since 4
// & 3 is 0.
bool writable_mode() { return (g_open_mode.load() & 0x03) != 0; }

// A test's planned failure of one operation (under the engine lock).
int g_fault_op = 0;
int g_fault_times = 0;

// Runs one operation under the engine lock. `op` is its hundred, `no_memory`
// its out-of-memory number.
template <class F>
int run(int op, int no_memory, F&& body) {
  // A body can report in two ways. What it throws becomes KVIO_FAILED with the number in
  // `g_last_error`; what it returns goes back to the caller unchanged.
  int result;
  try {
    // Taken inside the try block, so the lock is already released when a handler below runs.
    std::lock_guard<std::mutex> lock(g_mutex);
    // A planned failure replaces the body, so nothing is read or changed. With `times` at 2, the
    // next two runs of that operation fail and the third goes through.
    if (g_fault_times > 0 && g_fault_op == op) {
      --g_fault_times;
      g_last_error = op + KVIO_CAUSE_READ_FAILED;
      return KVIO_FAILED;
    }
    result = body();
  } catch (const Failure& f) {
    g_last_error = op + f.cause;
    return KVIO_FAILED;
  } catch (const std::bad_alloc&) {
    // `no_memory` is stored as it is, a complete error number, unlike a cause, which is added to
    // `op`.
    g_last_error = no_memory;
    return KVIO_FAILED;
  } catch (...) {
    // The last catch keeps every other C++ exception from crossing into the C caller, and reports
    // it as a failed read.
    g_last_error = op + KVIO_CAUSE_READ_FAILED;
    return KVIO_FAILED;
  }
  // A returned code other than KVIO_OK is also kept as the last error, so it can be read both
  // ways.
  if (result != KVIO_OK) g_last_error = result;
  return result;
}

// Must be called inside a `run` body, because it reports by throwing.
void need(const void* p) {
  if (p == nullptr) fail(KVIO_CAUSE_BAD_ARGUMENT);
}

// Handles found lately, by their low bits: a walk goes back and forth between a few.
struct Found {
  uint32_t handle = 0;
  Open* open = nullptr;
};
// Direct-mapped by `handle % 8`, so handles 1 and 9 share a slot and push each other out. The
// stored pointers stay good while the table grows, because an unordered_map does not move its
// elements on a rehash; erasing an element is what ends them.
Found g_found[8];

// Gives the entry for a handle or throws. A live handle of another kind is refused with the same
// cause as an unknown one, so callers may use the pointer for `kind` without a check.
Open& find(uint32_t handle, Kind kind) {
  Found& slot = g_found[handle % 8];
  if (slot.open == nullptr || slot.handle != handle) {
    auto it = g_open.find(handle);
    if (it == g_open.end()) fail(KVIO_CAUSE_BAD_HANDLE);
    slot = Found{handle, &it->second};
  }
  if (slot.open->kind != kind) fail(KVIO_CAUSE_BAD_HANDLE);
  return *slot.open;
}

// Handle 0 is never given out, since the open calls use it for "no handle". After 4294967295 the
// counter wraps to 0, and the loop moves on to the next number not in use.
uint32_t add_open(Open open) {
  while (g_next_handle == 0 || g_open.count(g_next_handle) != 0) ++g_next_handle;
  uint32_t handle = g_next_handle++;
  g_open.emplace(handle, std::move(open));
  return handle;
}

// A handle of the wrong kind throws in `find`, before anything is closed, and so stays open.
int close_handle(uint32_t handle, Kind kind) {
  Open& open = find(handle, kind);
  bool ok = kind == Kind::Record ? open.record->close()
          : kind == Kind::Memo   ? open.memo->close()
                                 : open.index->close();
  // The slot has to be emptied before the erase, or it would keep a pointer to a destroyed entry.
  if (g_found[handle % 8].handle == handle) g_found[handle % 8] = Found{};
  g_open.erase(handle);
  // Thrown after the erase: even when closing fails the handle is gone, and a second close reports
  // a bad handle.
  if (!ok) fail(KVIO_CAUSE_CLOSE_FAILED);
  return KVIO_OK;
}

// Any kind of handle: record, memo or index file.
template <class Body>
int on_any(uint32_t handle, Body&& body) {
  auto it = g_open.find(handle);
  if (it == g_open.end()) fail(KVIO_CAUSE_BAD_HANDLE);
  Open& open = it->second;
  if (open.kind == Kind::Record) body(*open.record);
  else if (open.kind == Kind::Memo) body(*open.memo);
  else body(*open.index);
  return KVIO_OK;
}

void need_writable_mode() {
  if (!writable_mode()) fail(KVIO_CAUSE_READ_ONLY);
}

}  // namespace

namespace testing {
// Replaces any earlier plan, as there is room for one operation at a time. `op` must be the same
// value the entry point passes to `run`.
void fail_operation(int op, int times) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_fault_op = op;
  g_fault_times = times;
}
void clear_operation_fault() { fail_operation(0, 0); }
}  // namespace testing
}  // namespace kvio

using namespace kvio;

extern "C" {

int dBcreat(const char* name, int fieldCount, const FieldDescriptor* fields) {
  return run(KVIO_OP_CREAT, KVIO_E_CREAT_NO_MEMORY, [&] {
    need(name);
    need_writable_mode();
    RecordFile::create(name, fieldCount, fields);
    return KVIO_OK;
  });
}

int dBmcreat(const char* name) {
  return run(KVIO_OP_MCREAT, KVIO_E_MCREAT_NO_MEMORY, [&] {
    need(name);
    need_writable_mode();
    MemoFile::create(name);
    return KVIO_OK;
  });
}

int dBicreat(const char* name, const char* keyExpression, int keyLength, char keyType) {
  return run(KVIO_OP_ICREAT, KVIO_E_ICREAT_NO_MEMORY, [&] {
    need(name);
    // Checked before the mode, so an unsupported key type is reported as such even in a read-only
    // mode.
    if (keyType != 'C' && keyType != 'c') fail(KVIO_CAUSE_UNSUPPORTED);
    need_writable_mode();
    IndexFile::create(name, keyExpression, keyLength);
    return KVIO_OK;
  });
}

int dBopen(const char* name, uint32_t* handle) {
  return run(KVIO_OP_OPEN, KVIO_E_OPEN_NO_MEMORY, [&] {
    need(name);
    need(handle);
    *handle = 0;
    // The mode is read at this moment and passed as a bool; a later `SetOpenMode` does not alter
    // that argument. The caller's handle was set to 0 first, so a failed open leaves 0 there.
    Open open{Kind::Record, RecordFile::open(name, writable_mode()), nullptr, nullptr};
    *handle = add_open(std::move(open));
    return KVIO_OK;
  });
}

int dBmopen(const char* name, uint32_t* handle) {
  return run(KVIO_OP_MOPEN, KVIO_E_MOPEN_NO_MEMORY, [&] {
    need(name);
    need(handle);
    *handle = 0;
    Open open{Kind::Memo, nullptr, MemoFile::open(name, writable_mode()), nullptr};
    *handle = add_open(std::move(open));
    return KVIO_OK;
  });
}

int dBiopen(const char* name, uint32_t* handle) {
  return run(KVIO_OP_IOPEN, KVIO_E_IOPEN_NO_MEMORY, [&] {
    need(name);
    need(handle);
    *handle = 0;
    Open open{Kind::Index, nullptr, nullptr, IndexFile::open(name, writable_mode())};
    *handle = add_open(std::move(open));
    return KVIO_OK;
  });
}

int dBclose(uint32_t handle) {
  return run(KVIO_OP_CLOSE, KVIO_OP_CLOSE + KVIO_CAUSE_NO_MEMORY,
             [&] { return close_handle(handle, Kind::Record); });
}
int dBmclose(uint32_t handle) {
  return run(KVIO_OP_MCLOSE, KVIO_OP_MCLOSE + KVIO_CAUSE_NO_MEMORY,
             [&] { return close_handle(handle, Kind::Memo); });
}
int dBiclose(uint32_t handle) {
  return run(KVIO_OP_ICLOSE, KVIO_OP_ICLOSE + KVIO_CAUSE_NO_MEMORY,
             [&] { return close_handle(handle, Kind::Index); });
}

int dBkexpr(uint32_t index, char* keyExpression, int* keyLength, char* keyType, int* keysPerPage) {
  return run(KVIO_OP_KEXPR, KVIO_OP_KEXPR + KVIO_CAUSE_NO_MEMORY, [&] {
    IndexFile& ix = *find(index, Kind::Index).index;
    // Each output is optional and skipped when null. The expression is cut at KVIO_MAX_KEY_EXPR
    // characters, so the caller's buffer needs one byte more than that for the terminator.
    if (keyExpression != nullptr) {
      size_t n = std::min<size_t>(ix.expression().size(), KVIO_MAX_KEY_EXPR);
      std::memcpy(keyExpression, ix.expression().data(), n);
      keyExpression[n] = '\0';
    }
    if (keyLength != nullptr) *keyLength = ix.key_length();
    if (keyType != nullptr) *keyType = 'C';
    if (keysPerPage != nullptr) *keysPerPage = ix.keys_per_page();
    return KVIO_OK;
  });
}

int dBsize(uint32_t file, uint32_t* count) {
  return run(KVIO_OP_SIZE, KVIO_OP_SIZE + KVIO_CAUSE_NO_MEMORY, [&] {
    need(count);
    *count = find(file, Kind::Record).record->count();
    return KVIO_OK;
  });
}

int dBgetr(uint32_t file, uint32_t number, char* buffer, uint8_t* status) {
  return run(KVIO_OP_GETR, KVIO_E_GETR_NO_MEMORY, [&] {
    need(buffer);
    need(status);
    // The result of `get` is passed on, so a code other than KVIO_OK reaches the caller directly
    // instead of as KVIO_FAILED.
    return find(file, Kind::Record).record->get(number, buffer, status);
  });
}

int dBputr(uint32_t file, uint32_t number, const char* buffer) {
  return run(KVIO_OP_PUTR, KVIO_E_PUTR_NO_MEMORY, [&] {
    need(buffer);
    find(file, Kind::Record).record->put(number, buffer);
    return KVIO_OK;
  });
}

int dBupdr(uint32_t file, uint32_t number, const char* buffer) {
  return run(KVIO_OP_UPDR, KVIO_OP_UPDR + KVIO_CAUSE_NO_MEMORY, [&] {
    need(buffer);
    find(file, Kind::Record).record->update(number, buffer);
    return KVIO_OK;
  });
}

int dBdelete(uint32_t file, uint32_t number) {
  return run(KVIO_OP_DELETE, KVIO_OP_DELETE + KVIO_CAUSE_NO_MEMORY, [&] {
    find(file, Kind::Record).record->remove(number);
    return KVIO_OK;
  });
}

int dBgetf(uint32_t file, int fieldNumber, char* name, char* type, int* length, int* decimals,
           int* fieldCount) {
  return run(KVIO_OP_GETF, KVIO_OP_GETF + KVIO_CAUSE_NO_MEMORY, [&] {
    const auto& fields = find(file, Kind::Record).record->fields();
    if (fieldCount != nullptr) *fieldCount = static_cast<int>(fields.size());
    // Field number 0 asks for the count alone. Real fields count from 1: with 5 fields, 1 to 5 are
    // accepted, 5 reads `fields[4]`, and 6 fails after the count has been written.
    if (fieldNumber == 0) return KVIO_OK;
    if (fieldNumber < 0 || fieldNumber > static_cast<int>(fields.size())) fail(KVIO_CAUSE_BAD_ARGUMENT);
    const Field& f = fields[fieldNumber - 1];
    // Copies the whole name array whatever the name's length, so the caller's buffer must be at
    // least that large.
    if (name != nullptr) std::memcpy(name, f.name, sizeof f.name);
    if (type != nullptr) *type = f.type;
    if (length != nullptr) *length = f.length;
    if (decimals != nullptr) *decimals = f.decimals;
    return KVIO_OK;
  });
}

int dBtkey(uint32_t index, const char* key, uint32_t* number) {
  return run(KVIO_OP_TKEY, KVIO_OP_TKEY + KVIO_CAUSE_NO_MEMORY, [&] {
    need(key);
    need(number);
    return find(index, Kind::Index).index->seek(key, number);
  });
}

int dBckey(uint32_t index, char* key, uint32_t* number) {
  return run(KVIO_OP_CKEY, KVIO_OP_CKEY + KVIO_CAUSE_NO_MEMORY, [&] {
    need(key);
    need(number);
    return find(index, Kind::Index).index->current(key, number);
  });
}

int dBnkey(uint32_t index, char* key, uint32_t* number) {
  return run(KVIO_OP_NKEY, KVIO_OP_NKEY + KVIO_CAUSE_NO_MEMORY, [&] {
    need(key);
    need(number);
    return find(index, Kind::Index).index->next(key, number);
  });
}

int dBakey(uint32_t index, const char* key, uint32_t number) {
  return run(KVIO_OP_AKEY, KVIO_OP_AKEY + KVIO_CAUSE_NO_MEMORY, [&] {
    need(key);
    find(index, Kind::Index).index->add(key, number);
    return KVIO_OK;
  });
}

int dBrmvkey(uint32_t index, const char* key, uint32_t number) {
  return run(KVIO_OP_RMVKEY, KVIO_OP_RMVKEY + KVIO_CAUSE_NO_MEMORY, [&] {
    need(key);
    return find(index, Kind::Index).index->remove(key, number);
  });
}

int dBrewind(uint32_t index) {
  return run(KVIO_OP_REWIND, KVIO_OP_REWIND + KVIO_CAUSE_NO_MEMORY, [&] {
    find(index, Kind::Index).index->rewind();
    return KVIO_OK;
  });
}

int dBahead(uint32_t index, uint32_t file) {
  // Shares its operation number with `dBnkey`, so its errors carry that hundred and a fault
  // planned for that operation can be used up here.
  return run(KVIO_OP_NKEY, KVIO_OP_NKEY + KVIO_CAUSE_NO_MEMORY, [&] {
    const IndexFile& ix = *find(index, Kind::Index).index;
    const RecordFile& records = *find(file, Kind::Record).record;
    // Asks the record file to prefetch for the positions one and two steps ahead in the index. The
    // index is held as const, so the walk is not advanced through it.
    for (uint32_t ahead = 1; ahead <= 2; ++ahead) records.prefetch(ix.number_ahead(ahead));
    return KVIO_OK;
  });
}

int dBgetm(uint32_t memo, const char* reference, char* buffer) {
  return run(KVIO_OP_GETM, KVIO_E_GETM_NO_MEMORY, [&] {
    need(reference);
    need(buffer);
    // Emptied before the handle is looked up, so a bad handle leaves an empty string in the
    // buffer. The buffer must hold KVIO_MEMO_BUFFER_SIZE bytes, the size given to `get`.
    buffer[0] = '\0';
    if (!find(memo, Kind::Memo).memo->get(reference, buffer, KVIO_MEMO_BUFFER_SIZE))
      fail(KVIO_E_MEMO_TOO_LONG - KVIO_OP_GETM);
    return KVIO_OK;
  });
}

int dBputm(uint32_t memo, const char* text, char* reference) {
  return run(KVIO_OP_PUTM, KVIO_E_PUTM_NO_MEMORY, [&] {
    need(text);
    need(reference);
    find(memo, Kind::Memo).memo->put(text, reference);
    return KVIO_OK;
  });
}

int dBbuild(uint32_t handle) {
  // Works on a handle of any kind, as does the flush below, because `on_any` picks the object from
  // the entry itself.
  return run(KVIO_OP_BUILD, KVIO_OP_BUILD + KVIO_CAUSE_NO_MEMORY,
             [&] { return on_any(handle, [](auto& file) { file.build(); }); });
}

int dBflush(uint32_t handle) {
  return run(KVIO_OP_FLUSH, KVIO_OP_FLUSH + KVIO_CAUSE_NO_MEMORY,
             [&] { return on_any(handle, [](auto& file) { file.flush(); }); });
}

// These four bypass `run`: they take no lock, cannot be made to fail by a test, and leave the last
// error alone unless setting it is their purpose.
void Setdbcerr(int code) { g_last_error = code; }
int iGetdbcerr(void) { return g_last_error; }
void SetOpenMode(int mode) { g_open_mode = mode; }
int iQueryOpenMode(void) { return g_open_mode; }

void vInitialIOCounts(void) { count_reset(); }

void vGetIOCounts(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d, uint32_t* e, uint32_t* f,
                  uint32_t* g, uint32_t* h, uint32_t* i, uint32_t* j, uint32_t* k, uint32_t* l,
                  uint32_t* m, uint32_t* n, uint32_t* o) {
  uint32_t counts[15];
  count_get(counts);
  // The order here ties each argument to its counter: `a` receives `counts[0]` and `o` receives
  // `counts[14]`. A null argument skips that counter without shifting the rest.
  uint32_t* outs[15] = {a, b, c, d, e, f, g, h, i, j, k, l, m, n, o};
  for (int x = 0; x < 15; ++x)
    if (outs[x] != nullptr) *outs[x] = counts[x];
}

}  // extern "C"
