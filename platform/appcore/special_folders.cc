/*
 * Gives the path of the temporary folder, the one folder id it knows.
 */
#include "kvappcore/special_folders.h"

#include <cstring>

#include "kvos/file.h"

extern "C" int KVDUtils_SpecialFolderLocation(int id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  if (id != KV_FOLDER_TEMPORARY) return 0;
  char folder[4096];
  DWORD n = GetTempPathA(sizeof(folder), folder);
  // A path that does not fit whole is refused rather than cut, leaving the buffer empty.
  if (n == 0 || n >= sizeof(folder) || n >= static_cast<DWORD>(size)) return 0;
  std::memcpy(buffer, folder, n + 1);
  return 1;
}
