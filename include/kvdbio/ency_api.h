// Validation, creation and inventory of encyclopedias. A file repository is
// a folder (paths end in '/' once normalised); in SQL mode validation and
// creation go to the SQL library.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"
#include "kvos/types.h"

// Inventory of an encyclopedia folder.
enum : uint32_t {
  KVINVENTORY_COMPLETE = 1,       // every file, the network files too
  KVINVENTORY_NO_NETWORK = 2,     // every file but the network files
  KVINVENTORY_DAMAGED = 3,        // a file missing, not one name index, or the record file unusable
  KVINVENTORY_EMPTY = 4,          // no encyclopedia file in the folder
};

// Message numbers that validation and creation answer with.
enum : int32_t {
  KVENCY_MSG_DAMAGED = 40698,             // inventory 3
  KVENCY_MSG_NO_ENCYCLOPEDIA = 41081,     // inventory 4
  KVENCY_MSG_NO_FOLDER = 41080,           // the folder does not exist
  KVENCY_MSG_PROGRAM_FOLDER = 41579,      // the folder is the program's own
  KVENCY_MSG_NETWORK_READ_ONLY = 40983,   // network mode: lock file or folder read-only
  KVENCY_MSG_IDENTITY_REFUSED = 41082,    // the identity file's format is refused
  KVENCY_MSG_CANNOT_MAKE_FOLDER = 40697,  // creation: the folder cannot be made
  KVENCY_MSG_NO_PARENT = 40459,           // creation: the folder's parent does not exist
  KVENCY_MSG_FILES_PRESENT = 40516,       // creation: encyclopedia files are already there
};

KV_EXTERN_C {

// Validates the encyclopedia at path (file mode) or the handle's SQL path
// (sqlFlag set; the handle is used only then). 0 valid, -2 bad path or SQL
// failure, else one of the message numbers above (or of the SQL library).
// The outs may be null. normalised receives the folder with its trailing
// '/' (or an empty text when it does not fit in normalisedSize bytes).
KV_API int32_t KV_STDCALL KVDBIO_ValidateEncy(EncyclopediaHandle* handle, const char* path,
                                              uint32_t sqlFlag, char* userId, uint32_t reserved,
                                              uint32_t* readOnly, uint32_t* lockReadOnly,
                                              uint32_t* oldLayout, char* normalised,
                                              uint32_t normalisedSize, uint32_t* inventory,
                                              uint32_t* older, uint32_t* older6,
                                              uint32_t reserved14, uint32_t reserved15,
                                              uint32_t readOnlyTestOnly, char* message);

// Creates an encyclopedia at path: a folder (made when missing) with the
// identity file, the record sets, the lock file in network mode, the
// template files and the "images" folder; in SQL mode the database through
// the SQL library. value2 is the data-files value of the record sets, value3
// the copy-from-source flag for the template files. 0 created, -2 failed,
// or 40697, 40459, 40516.
KV_API int32_t KV_STDCALL KVDBIO_CreateEncy(EncyclopediaHandle* handle, uint32_t passedOn,
                                            uint32_t sqlFlag, const char* path, uint32_t value1,
                                            uint32_t value2, uint32_t value3, const char* file1,
                                            const char* file2, const char* file3,
                                            uint32_t modeValue, uint32_t value12,
                                            uint32_t value13);

// The older creation in an existing folder; with ask 1 the user confirms
// first (any answer but OK is returned and nothing is made). 1 when the
// record sets were created, else 0.
KV_API int32_t KV_STDCALL bCreateEncyclopedia(HWND owner, const char* folder, uint32_t ignored,
                                              uint32_t dataFiles, uint32_t copyFromCurrent,
                                              uint32_t ask, const char* file1, const char* file2,
                                              const char* file3);

// The inventory of a folder (KVINVENTORY_*); the outs may be null.
KV_API uint32_t KV_STDCALL iInventoryEncyclopediaFiles(const char* folder, uint32_t* readOnly,
                                                       uint32_t* lockReadOnly);
// The same with the older-layout flag (a 31-character name field).
KV_API uint32_t KV_STDCALL iInventoryEncyFilesTestShort(const char* folder, uint32_t* readOnly,
                                                        uint32_t* lockReadOnly,
                                                        uint32_t* oldLayout);

// The first line of text (a leading CR and LF skipped); length gets its
// length without the line end. Null and 0 for an empty text. Step on with
// the pointer plus the length.
KV_API const char* KV_STDCALL lpExtractLine(const char* text, uint32_t* length);

// 1 when no file can be created in the folder (tried with folder + "{}").
KV_API int32_t KV_STDCALL bPathIsReadOnly(const char* folder);
// The same with folder + "{}.DGX".
KV_API int32_t KV_STDCALL bReadOnlyPreventsNewDGX(const char* folder);

}  // KV_EXTERN_C
