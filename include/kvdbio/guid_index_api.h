// The GUID index ENTITYG.NDX of a file repository: opening and closing it
// beside the file set, rebuilding it from the memos, and looking an entity up
// by its GUID. In SQL mode GUIDs are columns: the index calls do nothing and
// the lookups go to the SQL library.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"
#include "kvdbio/records.h"

KV_EXTERN_C {
KV_API int32_t KV_STDCALL OpenGUIDIndex(EncyclopediaHandle* h);
KV_API int32_t KV_STDCALL CloseGUIDIndex(EncyclopediaHandle* h);
// Rebuilds the index from ENTITY.DBF and its memos (the file set must be open)
// and leaves it open. progress (or null) is shown with the percentage done.
KV_API int32_t KV_STDCALL IndexOnGUIDWithProgress(EncyclopediaHandle* h, const char* progress);
KV_API int32_t KV_STDCALL IndexOnGUID(EncyclopediaHandle* h);

// File repository: seeks the GUID (at most 64 characters) in the open index
// and reads the entity's record into row (148 bytes); 0 found, -1 not, -2 failure.
KV_API int32_t KV_STDCALL dB3_Entity_Via_Guid(EncyclopediaHandle* h, EntityFileRecord* row,
                                              const char* guid, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_EntityByGuid(EncyclopediaHandle* h, EntityRecord* record,
                                              const char* guid, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_DoneEntityByGuid(EncyclopediaHandle* h, EntityRecord* record,
                                                  const char* guid, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_OneOfEntityByGuid(EncyclopediaHandle* h, EntityRecord* record,
                                                   const char* guid, uint16_t IOId);
}
