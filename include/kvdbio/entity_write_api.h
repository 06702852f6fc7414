// Entity writes: add, change and delete, the memo of the current entity with
// its class and type attributes, and the older API on the global handle.
//
// Memo arguments are memo buffers of 32,766 bytes (at most 32,765 characters
// and a terminator): the add and change routines complete the text in place.
// A memo of more than 32,765 characters is refused (-2) and nothing is written.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"
#include "kvdbio/records.h"

KV_EXTERN_C {
// memo may be null (an empty memo).
KV_API int32_t KV_STDCALL KVDBIO_AddEntity(EncyclopediaHandle* h, EntityRecord* entity, char* memo,
                                           uint16_t IOId);
KV_API int32_t KV_STDCALL Add_dB3_Entity_EE(EncyclopediaHandle* h, EntityFileRecord* record,
                                            const char* memo, uint16_t IOId);
KV_API int32_t KV_STDCALL Add_dB3_Entity_GI(EntityRecord* entity, char* memo, uint16_t IOId);

KV_API int32_t KV_STDCALL KVDBIO_ChangeEntity(EncyclopediaHandle* h, EntityRecord* entity,
                                              uint32_t memoFlag, char* memo, uint16_t IOId);
KV_API int32_t KV_STDCALL Change_dB3_Entity_EE(EncyclopediaHandle* h, EntityFileRecord* record,
                                               uint32_t memoFlag, const char* memo, uint16_t IOId);
KV_API int32_t KV_STDCALL Change_dB3_Entity_GI(EntityRecord* entity, uint32_t memoFlag, char* memo,
                                               uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_ChangeEntityXML(EncyclopediaHandle* h, uint32_t id,
                                                 const char* xml, uint16_t IOId);

KV_API int32_t KV_STDCALL KVDBIO_DeleteEntity(EncyclopediaHandle* h, uint32_t id, uint16_t IOId);
// ids: ended by a 0 entry.
KV_API int32_t KV_STDCALL KVDBIO_DeleteEntities(EncyclopediaHandle* h, const uint32_t* ids,
                                                uint16_t IOId);
KV_API int32_t KV_STDCALL Delete_dB3_Entity_G(uint32_t id, uint16_t IOId);

// buffer: 32,766 bytes.
KV_API int32_t KV_STDCALL KVDBIO_ReadEntityMemo(EncyclopediaHandle* h, char* buffer,
                                                uint16_t IOId);
KV_API int32_t KV_STDCALL dB3_Memo_G(char* buffer, uint16_t IOId);
// Every 0x8D followed by 0x0A becomes 0x0D.
KV_API int32_t KV_STDCALL Translate_dB3_Memo(char* text, uint16_t IOId);

// Older API, on the global handle.
KV_API int32_t KV_STDCALL Add_dB3_Entity(EntityRecord* entity, char* memo, uint16_t IOId);
KV_API int32_t KV_STDCALL Change_dB3_Entity(EntityRecord* entity, uint32_t memoFlag, char* memo,
                                            uint16_t IOId);
KV_API int32_t KV_STDCALL Delete_dB3_Entity(uint32_t id, uint16_t IOId);
KV_API int32_t KV_STDCALL Get_dB3_Memo(char* buffer, uint16_t IOId);
}
