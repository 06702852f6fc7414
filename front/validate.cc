// Validation and inventory of encyclopedias.
//
// A file repository is valid when its folder exists and is not the program's
// own, holds a complete set of files by the file lists (exactly one name
// index, every record and index file, an entity record file whose name field
// is 80 wide, or 31 in the older layout), can take the lock file's changes in
// network mode, and carries an identity file of a known format (or none).
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dbcs.h"
#include "globals.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/kvdesign_files.h"
#include "kvdbio/ency_api.h"
#include "kvdbio/files_api.h"
#include "kvdbio/identity_api.h"
#include "kvdbio/identity_file.h"
#include "kviolib/kviolib.h"
#include "kvos/module.h"
#include "lock.h"
#include "stored_files.h"
#include "text.h"
#include "validate.h"

namespace kvdbio {
namespace {

constexpr int kNameWidth = 80;
constexpr int kOlderNameWidth = 31;
constexpr uint32_t kSqlWorkBufferSize = 1024;

// The name field's width in the record file, or 0 when it cannot be read.
int NameFieldWidth(const std::string& path) {
  // Read only: a read-only encyclopedia is still a complete one.
  int mode = iQueryOpenMode();
  SetOpenMode(KVIO_MODE_READ_ONLY);
  uint32_t file = 0;
  int opened = dBopen(path.c_str(), &file);
  SetOpenMode(mode);
  if (opened != KVIO_OK) return 0;
  int width = 0;
  int count = 0;
  if (dBgetf(file, 0, nullptr, nullptr, nullptr, nullptr, &count) == KVIO_OK) {
    for (int i = 1; i <= count; ++i) {
      char name[11] = {};
      int length = 0;
      if (dBgetf(file, i, name, nullptr, &length, nullptr, nullptr) != KVIO_OK) break;
      if (strcasecmp(name, "NAME") == 0) {
        width = length;
        break;
      }
    }
  }
  dBclose(file);
  return width;
}

// The folder of the running program, ending in '/'.
std::string RunningProgramFolder() {
  char path[kMaxPath] = {};
  if (GetModuleFileNameA(nullptr, path, sizeof(path)) == 0) return "";
  std::string folder = path;
  size_t slash = folder.rfind('/');
  return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

void SetOut(uint32_t* out, uint32_t value) {
  if (out != nullptr) *out = value;
}

int32_t Finish(int32_t result) {
  if (g_global != nullptr) g_global->IoResult = result;
  return result;
}

int32_t ValidateSql(EncyclopediaHandle* h, char* userId, uint32_t reserved, uint32_t* readOnly,
                    uint32_t* lockReadOnly, uint32_t* oldLayout, uint32_t* inventory,
                    uint32_t* older, uint32_t* older6, uint32_t reserved14, uint32_t reserved15,
                    uint32_t readOnlyTestOnly, char* message) {
  if (h == nullptr) return -2;
  char work[kSqlWorkBufferSize] = {};
  int32_t r = ADO_Validate_Ency(
      h, userId, reserved, ModeWord(), reinterpret_cast<int32_t*>(readOnly),
      reinterpret_cast<int32_t*>(lockReadOnly), reinterpret_cast<int32_t*>(oldLayout), work,
      kSqlWorkBufferSize, reinterpret_cast<int32_t*>(inventory), reinterpret_cast<int32_t*>(older),
      reinterpret_cast<int32_t*>(older6), reserved14, reserved15, message, readOnlyTestOnly);
  if (r == 0)
    return Get_ADO_ProjectName(h->sqlPath, h->projectName, sizeof(h->projectName)) != 0 ? 0 : -2;
  if (r == static_cast<int32_t>(KVINVENTORY_DAMAGED)) return KVENCY_MSG_DAMAGED;
  if (r == static_cast<int32_t>(KVINVENTORY_EMPTY)) return KVENCY_MSG_NO_ENCYCLOPEDIA;
  return r;
}

// The identity file is usable when it is a plain file of exactly its layout's
// size with a known marker; a cut or overlong file would hand out numbers
// from bytes that were never a counter.
bool IdentityFileUsable(const std::string& folder, int32_t* older, int32_t* older6) {
  struct stat st;
  std::string path = folder + kIdentityFileName;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size != static_cast<off_t>(sizeof(IdentityFile)))
    return false;
  return bCheckIDNIdPath(folder.c_str(), older, older6) != 0;
}

}  // namespace

uint32_t InventoryFolder(const std::string& folder, uint32_t* readOnly, uint32_t* lockReadOnly,
                         uint32_t* oldLayout) {
  const char* f = folder.c_str();
  SetOut(oldLayout, 0);
  SetOut(readOnly, bAnyEncyFileReadOnly(f) != 0 || IsReadonlyVersion() != FALSE ? 1 : 0);
  SetOut(lockReadOnly, bLockFileReadOnly(f, nullptr) != 0 ? 1 : 0);

  char scratch[kMaxPath] = {};
  if (!bEncyFilesPresent(f, scratch)) return KVINVENTORY_EMPTY;
  if (iCountListedFiles(f, ListText(kListNameIndexes).c_str()) != 1) return KVINVENTORY_DAMAGED;
  std::string records = ListText(kListRecordFiles);
  if (!bCheckFileList(f, records.c_str(), scratch, 2)) return KVINVENTORY_DAMAGED;
  if (!bCheckFileList(f, ListText(kListIndexFiles).c_str(), scratch, 2))
    return KVINVENTORY_DAMAGED;

  // Every record file is there, so the first one listed is the first present.
  uint32_t n = 0;
  const char* first = lpExtractLine(records.c_str(), &n);
  if (first == nullptr || n == 0) return KVINVENTORY_DAMAGED;
  int width = NameFieldWidth(folder + std::string(first, n));
  if (width == kOlderNameWidth)
    SetOut(oldLayout, 1);
  else if (width != kNameWidth)
    return KVINVENTORY_DAMAGED;

  return bCheckFileList(f, ListText(kListNetworkFiles).c_str(), scratch, 2)
             ? KVINVENTORY_COMPLETE
             : KVINVENTORY_NO_NETWORK;
}

}  // namespace kvdbio

using namespace kvdbio;

KV_EXTERN_C {

KV_API int32_t KV_STDCALL KVDBIO_ValidateEncy(EncyclopediaHandle* handle, const char* path,
                                              uint32_t sqlFlag, char* userId, uint32_t reserved,
                                              uint32_t* readOnly, uint32_t* lockReadOnly,
                                              uint32_t* oldLayout, char* normalised,
                                              uint32_t normalisedSize, uint32_t* inventory,
                                              uint32_t* older, uint32_t* older6,
                                              uint32_t reserved14, uint32_t reserved15,
                                              uint32_t readOnlyTestOnly, char* message) {
  if (sqlFlag != 0) {
    return Finish(ValidateSql(handle, userId, reserved, readOnly, lockReadOnly, oldLayout,
                              inventory, older, older6, reserved14, reserved15, readOnlyTestOnly,
                              message));
  }
  std::string folder = EncyFolderForm(path);
  if (folder.empty()) return Finish(-2);

  if (normalised != nullptr && normalisedSize > 0) {
    if (normalisedSize >= folder.size() + 1)
      std::memcpy(normalised, folder.c_str(), folder.size() + 1);
    else
      normalised[0] = '\0';
  }

  std::string program = RunningProgramFolder();
  if (!program.empty() && iDBCSStrICmp(program.c_str(), folder.c_str()) == 0)
    return Finish(KVENCY_MSG_PROGRAM_FOLDER);
  if (!bIsFileRepositoryPath(folder.c_str())) return Finish(KVENCY_MSG_NO_FOLDER);

  uint32_t ro = 0, lockRo = 0, oldLay = 0;
  uint32_t found = InventoryFolder(folder, &ro, &lockRo, &oldLay);
  SetOut(readOnly, ro);
  SetOut(lockReadOnly, lockRo);
  SetOut(oldLayout, oldLay);
  SetOut(inventory, found);
  if (found == KVINVENTORY_DAMAGED) return Finish(KVENCY_MSG_DAMAGED);
  if (found == KVINVENTORY_EMPTY) return Finish(KVENCY_MSG_NO_ENCYCLOPEDIA);

  if (g_global != nullptr) {
    g_global->readOnlyEncy = ro;
    g_global->reservedFlag = 0;
    g_global->validated = 1;
  }
  // A lock file that is there must take the lock protocol; a missing one is
  // made when the encyclopedia is first shared.
  if (g_networkMode != 0 &&
      (lockRo != 0 || bFolderNotWritable(folder.c_str()) != 0 ||
       (found == KVINVENTORY_COMPLETE && !LockFileUsable(folder.c_str()))))
    return Finish(KVENCY_MSG_NETWORK_READ_ONLY);

  // Without its identity file an encyclopedia can give no entity a number.
  int32_t isOlder = 0, isOlder6 = 0;
  bool identityOk = IdentityFileUsable(folder, &isOlder, &isOlder6);
  SetOut(older, static_cast<uint32_t>(isOlder));
  SetOut(older6, static_cast<uint32_t>(isOlder6));
  return Finish(identityOk ? 0 : KVENCY_MSG_IDENTITY_REFUSED);
}

KV_API uint32_t KV_STDCALL iInventoryEncyclopediaFiles(const char* folder, uint32_t* readOnly,
                                                       uint32_t* lockReadOnly) {
  return iInventoryEncyFilesTestShort(folder, readOnly, lockReadOnly, nullptr);
}

KV_API uint32_t KV_STDCALL iInventoryEncyFilesTestShort(const char* folder, uint32_t* readOnly,
                                                        uint32_t* lockReadOnly,
                                                        uint32_t* oldLayout) {
  std::string normal = EncyFolderForm(folder);
  if (normal.empty()) {
    SetOut(readOnly, 0);
    SetOut(lockReadOnly, 0);
    SetOut(oldLayout, 0);
    return KVINVENTORY_EMPTY;
  }
  return InventoryFolder(normal, readOnly, lockReadOnly, oldLayout);
}

}  // KV_EXTERN_C
