// Files kept in the encyclopedia: whole-file read and write, file handles,
// existence, times, import, export, generated names, copies and deletes.
// Paths are absolute (they start with '/') or relative to the encyclopedia
// folder; in SQL mode a relative name is a row of the Files table.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"

// The caller's open record (268 bytes, little-endian). KVOpenFile leaves the
// last open error at byte 2 and the path of the last successful open or
// existence test at byte 8. The identity file routines pass the first 268
// bytes of the settings record.
#pragma pack(push, 1)
struct KVOpenFileRecord {
  uint8_t unused0[2];  // 0
  uint16_t error;      // 2  last error of the last failed open
  uint8_t unused4[4];  // 4
  char path[260];      // 8  path of the last successful open or existence test
};
#pragma pack(pop)
static_assert(sizeof(KVOpenFileRecord) == 268, "KVOpenFileRecord size");

// KVOpenFile flags (the values of the platform's open-file flags).
enum : uint32_t {
  KVOF_READ = 0x0000,
  KVOF_WRITE = 0x0001,
  KVOF_READWRITE = 0x0002,
  KVOF_ACCESS_MASK = 0x0003,
  KVOF_SHARE_MASK = 0x0070,
  KVOF_DELETE = 0x0200,
  KVOF_CREATE = 0x1000,
  KVOF_EXIST = 0x4000,
};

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

// Deletion.
KV_API int KV_STDCALL KVDBIO_EncyFileDelete(EncyclopediaHandle* handle, const char* path,
                                            uint16_t IOId);
KV_API int KV_STDCALL KVDBIO_EncyFileDeletePattern(EncyclopediaHandle* handle, const char* pattern,
                                                   uint16_t IOId);

}  // KV_EXTERN_C
