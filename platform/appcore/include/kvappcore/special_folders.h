// Special folders of the application (kvdutils).
#pragma once

enum : int {
  // A folder for the application's temporary files.
  KV_FOLDER_TEMPORARY = 259,
};

extern "C" {
// Writes the folder of `id`, ending in a separator, into buffer (cut to
// size - 1 and terminated). Returns 1, or 0 for an unknown id or a buffer too
// small for the whole folder.
int KVDUtils_SpecialFolderLocation(int id, char* buffer, int size);
}
