// Path and file-list routines of validation and creation.
#pragma once
#include <cstdint>
#include <string>

namespace kvdbio {

// File lists (texts by number, one file name a line).
enum : unsigned {
  kListNetworkFiles = 48532,  // the lock file; counted only in network mode
  kListRecordFiles = 48658,   // all must exist; the first is the entity record file
  kListIndexFiles = 48659,    // all must exist
  kListNameIndexes = 48660,   // exactly one must exist
};

// The text of a file list.
std::string ListText(unsigned id);

// Mode word given to the SQL library: bit 0 network mode, bit 1 summit mode.
uint32_t ModeWord();

// 1 when path (shorter than 260 characters; a trailing '/' is ignored)
// names an existing folder.
int bIsFileRepositoryPath(const char* path);
// 0 missing, 1 exists but not writable (read-only attribute), 2 writable.
int iPathAccess(const char* path);

// For each line of list: scratch (260 bytes, may be null) = folder + line.
// mode 1: 1 at the first that exists, else 0; mode 2: 0 at the first that is
// missing, else 1.
int bCheckFileList(const char* folder, const char* list, char* scratch, int mode);
int iCountListedFiles(const char* folder, const char* list);
// 1 when any file of the lists exists (the network files only in network
// mode); scratch then names it.
int bEncyFilesPresent(const char* folder, char* scratch);
// 1 when any name-index, record or index file exists read-only.
int bAnyEncyFileReadOnly(const char* folder);
// The lock file: present 0 and result 0 when missing; present 1 and result 1
// when read-only, 0 when writable.
int bLockFileReadOnly(const char* folder, uint32_t* present);
// 1 when a scratch file "~TMPnnn.TMP" cannot be created in folder (ending in
// '/'); 0 when it could (it is removed again) or when all 99 names are taken.
int bFolderNotWritable(const char* folder);
// Copies source folder + name to target folder + name (bCopyFile).
int CopyNamedFile(uint32_t ignored, const char* name, const char* sourceFolder,
                  const char* targetFolder);

// The inventory (KVINVENTORY_*) of folder, which ends in '/'.
uint32_t InventoryFolder(const std::string& folder, uint32_t* readOnly, uint32_t* lockReadOnly,
                         uint32_t* oldLayout);

}  // namespace kvdbio
