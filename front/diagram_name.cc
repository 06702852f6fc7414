// The stored diagram file of an entity, named by its "DGX File Name" property.
#include <cstring>

#include "kvappcore/kvdesign.h"
#include "kvdbio/entity_api.h"
#include "kvdbio/entity_write_api.h"
#include "kvdbio/files_api.h"
#include "kvdbio/fileset_api.h"
#include "kvos/memory.h"
#include "lpblock.h"
#include "property_names.h"
#include "stored_files.h"

namespace {

// Opens the record sets, finds the entity by its ID, reads its memo into a locked global block and
// takes one property value from it as a file name. What was acquired is given back on the way out:
// the lookup, the block, then the sets. Apart from a null handle, the outcome goes into IoResult
// as well as the return.
constexpr DWORD kMemoBytes = 32766;
constexpr int kDiagramPropertyNumber = 1;  // "DGX File Name"
constexpr int kMaxDiagramName = 255;

}  // namespace

extern "C" KV_API int KV_STDCALL KVDBIO_DiagramNameFromId(EncyclopediaHandle* handle, uint32_t id,
                                                          char* name, uint16_t IOId) {
  if (handle == nullptr) return KVFILE_BAD_CALL;
  // Cleared first, so every later failure leaves an empty name. A null `name` is allowed and just
  // checks the entity.
  if (name != nullptr) name[0] = '\0';
  std::string folder = kvdbio::EncyFolder(handle);
  if (Open_dB3_Databases_E(folder.c_str(), handle, 2, 32, IOId) != 0) {
    handle->IoResult = KVFILE_BAD_CALL;
    return KVFILE_BAD_CALL;
  }
  EntityRecord entity;
  std::memset(&entity, 0, sizeof(entity));
  int32_t found = KVDBIO_FirstEntityByID(handle, &entity, id, IOId);
  if (found != 0) {
    Close_dB3_Databases_E(handle, IOId);
    handle->IoResult = found;
    return found;
  }
  // Stays a failure unless the memo is read. A memo without the property still gives KVFILE_OK,
  // with an empty name.
  int32_t result = KVFILE_BAD_CALL;
  HGLOBAL block = AllocLengthPrefixedBlock(GMEM_MOVEABLE | GMEM_ZEROINIT, kMemoBytes);
  DWORD size = 0;
  char* memo = block != nullptr ? reinterpret_cast<char*>(LockLengthPrefixedBlock(block, &size))
                                : nullptr;
  if (memo != nullptr && KVDBIO_ReadEntityMemo(handle, memo, IOId) == 0) {
    result = KVFILE_OK;
    char value[kMaxDiagramName + 1] = {};
    // Keeps the property search inside the block whatever the memo holds.
    memo[kMemoBytes - 1] = '\0';
    GetAttributeValue(memo, lpPropertyName(kDiagramPropertyNumber), value, sizeof(value));
    // The name comes from stored data: it must stay inside the encyclopedia.
    if (value[0] != '\0' && !kvdbio::IsSafeStoredName(value)) {
      result = KVFILE_BAD_CALL;
    } else if (name != nullptr) {
      // Up to 255 characters and the terminator are copied, so the caller's buffer needs 256
      // bytes.
      std::memcpy(name, value, std::strlen(value) + 1);
    }
  }
  KVDBIO_DoneEntityByID(handle, &entity, id, IOId);
  if (block != nullptr) {
    if (memo != nullptr) UnlockLengthPrefixedBlock(block);
    FreeLengthPrefixedBlock(block);
  }
  Close_dB3_Databases_E(handle, IOId);
  handle->IoResult = result;
  return result;
}
