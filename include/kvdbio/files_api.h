// Files kept in the encyclopedia: whole-file read and write, file handles,
// existence, times, import, export, generated names, copies and deletes.
// Paths are absolute (they start with '/') or relative to the encyclopedia
// folder; in SQL mode a relative name is a row of the Files table.
#pragma once
#include <cstdint>
#include <ctime>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"
#include "kvdbio/open_record.h"
#include "kvos/systemtime.h"
#include "kvos/types.h"

// Results of the stored-file calls.
enum : int {
  KVFILE_OK = 0,
  KVFILE_NOT_FOUND = -1,
  KVFILE_BAD_CALL = -2,
  KVFILE_IO_FAILED = -3,
};

KV_EXTERN_C {

// File handles (HFILE values; -1 on failure).
KV_API int KV_STDCALL KVDBIO_EncyFileCreate_FileHandle(EncyclopediaHandle* handle, const char* path,
                                                       int attributes);
KV_API int KV_STDCALL KVDBIO_EncyFileOpen_FileHandle(EncyclopediaHandle* handle, const char* path,
                                                     int mode);
KV_API int KV_STDCALL KVDBIO_EncyFileClose_FileHandle(EncyclopediaHandle* handle, int file);
KV_API int KV_STDCALL KVDBCreate(const char* path, int attributes);
KV_API int KV_STDCALL KVDBOpen(const char* path, int mode);
KV_API int KV_STDCALL KVDBClose(int file);
// Opens, creates, tests or deletes a file of the global handle's encyclopedia
// by the flags above; the name is the path, or the record's path when the path
// is empty. Returns the file handle (0 for a successful existence test or
// delete) or -1.
KV_API int KV_STDCALL KVOpenFile(const char* path, KVOpenFileRecord* record, uint32_t flags);
// 1 when the close succeeded.
KV_API int KV_STDCALL KVCloseFile(int file);

// Existence.
KV_API int KV_STDCALL KVDBIO_EncyFileExists_Where(EncyclopediaHandle* handle, const char* path,
                                                  int* where);
KV_API int KV_STDCALL KVDBIO_EncyFileExists(EncyclopediaHandle* handle, const char* path);
KV_API int KV_STDCALL KVDBExists(const char* name, const char* folder);
KV_API int KV_STDCALL bFileExist(const char* pattern);
// 1 when folder followed by name opens for reading (closed at once).
KV_API int KV_STDCALL bFilePresent(const char* name, const char* folder);

// Deletion.
KV_API int KV_STDCALL KVDBIO_EncyFileDelete(EncyclopediaHandle* handle, const char* path,
                                            uint16_t IOId);
KV_API int KV_STDCALL KVDBIO_EncyFileDeletePattern(EncyclopediaHandle* handle, const char* pattern,
                                                   uint16_t IOId);

// Whole files. Size in/out: the buffer's size, then the bytes read; without a
// buffer the file's size. The date is filled by the SQL library only.
KV_API int KV_STDCALL KVDBIO_EncyFileRead_Old(EncyclopediaHandle* handle, const char* path,
                                              void* buffer, uint32_t* size, SYSTEMTIME* date,
                                              uint16_t IOId);
// Hands out a movable length-prefixed block (u32 length, then the bytes) that
// the caller frees.
KV_API int KV_STDCALL KVDBIO_EncyFileRead(EncyclopediaHandle* handle, const char* path,
                                          HGLOBAL* block, SYSTEMTIME* date, uint16_t IOId);
KV_API int KV_STDCALL KVDBIO_EncyFileWrite_Old(EncyclopediaHandle* handle, const char* path,
                                               const void* data, int32_t size, uint16_t IOId);
KV_API int KV_STDCALL KVDBIO_EncyFileWrite(EncyclopediaHandle* handle, const char* path,
                                           HGLOBAL block, uint16_t IOId);

// Modification times, seconds since 1970; 0 when missing.
KV_API time_t KV_STDCALL KVDBIO_FileTime(EncyclopediaHandle* handle, const char* path);
KV_API time_t KV_STDCALL KVDBFileTime(const char* path);

// Import and export. The export's target name and folder are 260-byte
// buffers: empty on entry, a temporary name and folder are chosen; on success
// they hold the folder (ending in a separator) and the name within it.
KV_API int KV_STDCALL KVDBIO_EncyDiagramFileLoad(EncyclopediaHandle* handle, uint32_t reserved,
                                                 const char* source, const char* stored);
KV_API int KV_STDCALL KVDBIO_EncyFileImport(EncyclopediaHandle* handle, const char* file,
                                            const char* source_folder, const char* new_name,
                                            const char* target_folder);
// The number of files imported.
KV_API int KV_STDCALL KVDBIO_EncyFileImportAllOfPattern(EncyclopediaHandle* handle,
                                                        const char* source_folder,
                                                        const char* pattern,
                                                        const char* target_folder);
KV_API int KV_STDCALL KVDBIO_EncyFileExport(EncyclopediaHandle* handle, const char* stored,
                                            char* target_name, char* target_folder);
KV_API int KV_STDCALL KVDBDeleteTempFile(const char* name, const char* folder);
KV_API int KV_STDCALL KVDBDelete(const char* path);

// Generated names ("D%07lu.DGX" for kind 1, "P%07lu.<extension>" otherwise)
// into a 260-byte buffer; the first that does not exist yet. An empty name
// when no number could be reserved.
KV_API char* KV_STDCALL GenerateFileNamePath_E(EncyclopediaHandle* handle, char* out,
                                               uint16_t kind, const char* extension);
KV_API char* KV_STDCALL GenerateFileNamePath(const char* path, char* out, uint16_t kind,
                                             const char* extension);
KV_API char* KV_STDCALL GenerateFileName(char* out, uint16_t kind, const char* extension);

// Copies in blocks of 512 bytes; 1 done, 0 failed (reported). Directions of
// bCopyFileEx: 1 disk to encyclopedia, 3 encyclopedia to encyclopedia,
// 4 encyclopedia to disk, any other disk to disk.
KV_API int KV_STDCALL bCopyFileSelectiveReporting(uint32_t not_used, const char* target,
                                                  const char* source, int to_logs, int to_box,
                                                  int to_screen);
KV_API int KV_STDCALL bCopyFile(uint32_t not_used, const char* target, const char* source);
KV_API int KV_STDCALL bCopyFileEx(EncyclopediaHandle* handle, uint32_t not_used,
                                  const char* target, const char* source, int direction);

}  // KV_EXTERN_C

KV_EXTERN_C {
// The stored diagram file of entity `id` (its "DGX File Name" property) into
// `name` (256 bytes). 0 when the memo was read (an entity without the
// property gives an empty name); the lookup's result (-1) when no entity has
// that ID; -2 when the file set or the memo could not be read, or when the
// stored name is absolute or leads out of the encyclopedia with "..".
KV_API int KV_STDCALL KVDBIO_DiagramNameFromId(EncyclopediaHandle* handle, uint32_t id,
                                               char* name, uint16_t IOId);
}  // KV_EXTERN_C
