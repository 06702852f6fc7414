// Reorganisation of a file repository: a new record set is built beside the
// live one ("_ENTITY", "_RELATN") without the deleted records, with compacted
// memos and rebuilt indexes, and then swapped in; the live files become the
// backups ("ENTITY_.DBF", ...). The index-only variant rebuilds the indexes alone.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"

KV_EXTERN_C {
// summaryOut (or null) receives the new name index's key expression
// (kKeyExpressionMax characters and a terminator at most).
KV_API int32_t KV_STDCALL Reorganize_dB3_Databases(const char* folder, uint32_t dataFlag,
                                                   uint32_t ignored, char* summaryOut,
                                                   uint32_t showFlag);
KV_API int32_t KV_STDCALL Reorganize_dB3_Databases_Inner(const char* folder, uint32_t dataFlag,
                                                         uint32_t openDataFlag,
                                                         uint32_t oldLayoutFlag, char* summaryOut,
                                                         uint32_t showFlag);
KV_API int32_t KV_STDCALL KVDBIO_ReorganizeDatabase(EncyclopediaHandle* h, uint32_t dataFlag,
                                                    uint32_t openDataFlag, uint32_t oldLayoutFlag,
                                                    char* summaryOut, uint32_t showFlag);
KV_API int32_t KV_STDCALL Delete_dB3_File(const char* folder, const char* name);
KV_API int32_t KV_STDCALL Rename_dB3_File(const char* folder, const char* oldName,
                                          const char* newName);
}
