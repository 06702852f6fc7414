// Allocation and release of the control block, its reference slots, and the
// process-wide user id and title that every new block receives.
#include "kvadoio/control_block.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "dbcs.h"
#include "kvadoio/kvadoio.h"
#include "runtime/access.h"
#include "runtime/column_catalog.h"
#include "runtime/control_block_internal.h"

namespace kvadoio {
namespace {

// Each buffer has one byte beyond the limit, for the terminator that CopyBounded writes at index
// max.
char g_userId[kUserIdMax + 1] = "";
char g_appTitle[kAppTitleMax + 1] = "";

// Copies at most max bytes of src and a terminator into dst (max + 1 bytes),
// never leaving half a double-byte character.
void CopyBounded(char* dst, const char* src, size_t max) {
  if (src == nullptr) {
    dst[0] = '\0';
    return;
  }
  lpDBCSStrNCpyTerm(dst, src, max);
  dst[max] = '\0';
}

// The box a slot points at.
template <class T>
struct Held {
  // The block comes from calloc and never runs constructors, so a slot cannot hold the shared_ptr
  // itself. It holds a raw pointer to this heap box, which it owns; the zeros of a new block read
  // as empty slots.
  std::shared_ptr<T> ref;
};

// Slots sit unaligned inside the packed block, so they are read and written
// bytewise at their offsets.
void* ReadSlot(const ControlBlock* cb, size_t offset) {
  void* p = nullptr;
  std::memcpy(&p, reinterpret_cast<const char*>(cb) + offset, sizeof p);
  return p;
}

void WriteSlot(ControlBlock* cb, size_t offset, void* p) {
  std::memcpy(reinterpret_cast<char*>(cb) + offset, &p, sizeof p);
}

// Hands out a copy of the reference, so the object stays alive for the caller even if the slot is
// overwritten meanwhile.
template <class T>
std::shared_ptr<T> Get(const ControlBlock* cb, size_t offset) {
  if (cb == nullptr) return nullptr;
  auto* box = static_cast<Held<T>*>(ReadSlot(cb, offset));
  return box != nullptr ? box->ref : nullptr;
}

template <class T>
void Put(ControlBlock* cb, size_t offset, std::shared_ptr<T> value) {
  if (cb == nullptr) return;
  auto* old = static_cast<Held<T>*>(ReadSlot(cb, offset));
  // The new box is allocated before the slot is written, so if the allocation throws, the slot
  // still holds its old reference. A null value allocates nothing and empties the slot.
  WriteSlot(cb, offset, value != nullptr ? new Held<T>{std::move(value)} : nullptr);
  delete old;  // last, so that a value stored over itself survives
}

constexpr size_t kSlot = sizeof(void*);

// Does not check the index; the callers do so with ValidStackIndex, since an index outside the
// range would address other parts of the block.
size_t StackSlotOffset(QueryStackId stack, int index) {
  size_t base = stack == QueryStackId::Entity     ? offsetof(ControlBlock, entityStack)
                : stack == QueryStackId::Relation ? offsetof(ControlBlock, relationStack)
                                                  : offsetof(ControlBlock, thirdStack);
  return base + offsetof(QueryStack, slots) + static_cast<size_t>(index) * kSlot;
}

bool ValidConnectionSlot(int slot) { return slot >= kMainConnection && slot <= kLockConnection; }

// Connection slots count from 1 and the array from 0, so slot 1 lies at the start of the array.
// Slot 0 would point before it, hence ValidConnectionSlot in both callers.
size_t ConnectionOffset(int slot) {
  return offsetof(ControlBlock, connections) + static_cast<size_t>(slot - 1) * kSlot;
}

// The enumerator is used directly as the array index. The values must run from 0 without gaps and
// stay below kCachedCommands, or ReleaseReferences will not reach every command.
size_t CommandOffset(CachedCommand which) {
  return offsetof(ControlBlock, commands) + static_cast<size_t>(which) * kSlot;
}

bool ValidStackIndex(int index) { return index >= 0 && index < kQueryStackSlots; }

}  // namespace

// Gives the live buffer and not a copy, so a pointer kept by a caller shows the new text after the
// next KVADOIO_SetGlobals.
const char* ProcessUserId() { return g_userId; }
const char* ProcessAppTitle() { return g_appTitle; }

void DestroyColumnCatalog(ControlBlock* cb) {
  if (cb == nullptr) return;
  delete cb->columnCatalog;
  // Clearing the pointer makes a second call harmless, as deleting null does nothing.
  cb->columnCatalog = nullptr;
}

uint32_t& SingleThreadLockTick() {
  static uint32_t tick = 0;
  return tick;
}

// Permissions loaded for the previous user must not answer for the new one, so the trees the
// Overseer fills are emptied whenever the user is set, even to the same id.
void SetControlBlockUser(ControlBlock* cb, const char* userId, const char* title) {
  if (cb == nullptr) return;
  CopyBounded(cb->userId, userId, kUserIdMax);
  CopyBounded(cb->appTitle, title, kAppTitleMax);
  ClearPermissionTrees(cb);
}

// Null stands alike for a bad slot, a null block and an empty slot, so callers have to test the
// result, as the Oracle branch of CriticalRegionLock does.
kvado::ConnectionPtr ConnectionIn(const ControlBlock* cb, int slot) {
  if (!ValidConnectionSlot(slot)) return nullptr;
  return Get<kvado::Connection>(cb, ConnectionOffset(slot));
}

// A bad slot number is ignored without a report, and the reference passed in is simply dropped.
void StoreConnection(ControlBlock* cb, int slot, kvado::ConnectionPtr connection) {
  if (ValidConnectionSlot(slot)) Put(cb, ConnectionOffset(slot), std::move(connection));
}

kvado::RecordsetPtr StackRecordset(const ControlBlock* cb, QueryStackId stack, int index) {
  if (!ValidStackIndex(index)) return nullptr;
  return Get<kvado::Recordset>(cb, StackSlotOffset(stack, index));
}

void StoreStackRecordset(ControlBlock* cb, QueryStackId stack, int index, kvado::RecordsetPtr rs) {
  if (ValidStackIndex(index)) Put(cb, StackSlotOffset(stack, index), std::move(rs));
}

kvado::RecordsetPtr EntityByIdRecordset(const ControlBlock* cb) {
  return Get<kvado::Recordset>(cb, offsetof(ControlBlock, entityById));
}

void StoreEntityByIdRecordset(ControlBlock* cb, kvado::RecordsetPtr rs) {
  Put(cb, offsetof(ControlBlock, entityById), std::move(rs));
}

kvado::RecordsetPtr EntityByGuidRecordset(const ControlBlock* cb) {
  return Get<kvado::Recordset>(cb, offsetof(ControlBlock, entityByGuid));
}

void StoreEntityByGuidRecordset(ControlBlock* cb, kvado::RecordsetPtr rs) {
  Put(cb, offsetof(ControlBlock, entityByGuid), std::move(rs));
}

kvado::CommandPtr CommandIn(const ControlBlock* cb, CachedCommand which) {
  return Get<kvado::Command>(cb, CommandOffset(which));
}

void StoreCommand(ControlBlock* cb, CachedCommand which, kvado::CommandPtr command) {
  Put(cb, CommandOffset(which), std::move(command));
}

// Has to run before the block is freed, because std::free runs no destructors and the boxes would
// keep their objects alive. It leaves every slot null, so running it twice does no harm.
void ReleaseReferences(ControlBlock* cb) {
  if (cb == nullptr) return;
  for (QueryStackId stack : {QueryStackId::Entity, QueryStackId::Relation, QueryStackId::Third})
    for (int i = 0; i < kQueryStackSlots; ++i) StoreStackRecordset(cb, stack, i, nullptr);
  StoreEntityByIdRecordset(cb, nullptr);
  StoreEntityByGuidRecordset(cb, nullptr);
  for (int i = 0; i < kCachedCommands; ++i) StoreCommand(cb, static_cast<CachedCommand>(i), nullptr);
  // The connections last: recordsets and commands may still refer to them.
  for (int slot = kMainConnection; slot <= kLockConnection; ++slot) StoreConnection(cb, slot, nullptr);
}

}  // namespace kvadoio

// The out pointers may lie unaligned inside the packed handle, so they are
// read and written bytewise.
KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_MallocControlBlock(ControlBlock** out) {
  try {
    if (out == nullptr) return -2;
    ControlBlock* cb = nullptr;
    // The caller's pointer is cleared first and set only when the block is ready, so it reads null
    // after a failed allocation.
    std::memcpy(out, &cb, sizeof cb);
    // The zeroing is essential: slots, trees, texts and the column catalog are taken as pointers
    // from the first use on, and ClearPermissionTrees already runs on the block in the next step.
    cb = static_cast<ControlBlock*>(std::calloc(1, sizeof(ControlBlock)));
    if (cb == nullptr) return -2;
    kvadoio::SetControlBlockUser(cb, kvadoio::ProcessUserId(), kvadoio::ProcessAppTitle());
    std::memcpy(out, &cb, sizeof cb);
    return 0;
  } catch (...) {
    return -2;
  }
}

KV_EXTERN_C KV_API void KV_STDCALL KVADOIO_FreeControlBlock(ControlBlock** block) {
  try {
    if (block == nullptr) return;
    ControlBlock* cb = nullptr;
    std::memcpy(&cb, block, sizeof cb);
    if (cb != nullptr) {
      // Everything the block owns goes before the block itself, since each step finds its pointers
      // inside it. The block came from calloc, so it ends with std::free and not delete.
      kvadoio::FreeAllPermissionTrees(cb);
      for (int i = 0; i < kAccessTexts; ++i) {
        std::free(cb->accessTexts[i]);
        cb->accessTexts[i] = nullptr;
      }
      kvadoio::DestroyColumnCatalog(cb);
      kvadoio::ReleaseReferences(cb);
      std::free(cb);
    }
    cb = nullptr;
    // Writing null back turns a second call with the same pointer into a no-op.
    std::memcpy(block, &cb, sizeof cb);
  } catch (...) {
  }
}

KV_EXTERN_C KV_API void KV_STDCALL KVADOIO_SetGlobals(EncyclopediaHandle* h, const char* userId,
                                                      const char* title) {
  try {
    // The process-wide values are set before the handle's block, which then copies them already
    // shortened to their limits. Blocks of other handles keep their former user, while blocks
    // allocated later start with the new one. With a null handle only the process-wide values
    // change.
    kvadoio::CopyBounded(kvadoio::g_userId, userId, kUserIdMax);
    kvadoio::CopyBounded(kvadoio::g_appTitle, title, kAppTitleMax);
    if (h != nullptr) {
      kvadoio::SetControlBlockUser(h->controlBlock, kvadoio::ProcessUserId(),
                                   kvadoio::ProcessAppTitle());
    }
  } catch (...) {
  }
}
