// Entity lookups by ID (ENTITYI.NDX) and the type-presence mask.
#include <cstdio>
#include <cstring>

#include "globals.h"
#include "kvadoio/kvadoio.h"
#include "kvdbio/entity_api.h"
#include "kviolib/kviolib.h"
#include "query_support.h"

namespace kvdbio {
namespace {

// Finds an entity record by its ID and tells which types of a class have an entity. A file lookup
// seeks the ID key, reads the record into a raw row and, for the EntityRecord forms, converts that
// row. With sqlSwitch set, those forms and the type mask go to the ADO calls instead, while the
// raw row forms stay on the files. A file lookup gives 0 when found, -1 for an unknown ID and -2
// for a null handle or buffer.
constexpr int kIdKeyLength = 10;

int32_t via_id(EncyclopediaHandle* h, char* row, uint32_t id, uint16_t IOId) {
  enter_traced(h, "dB3_Entity_Via_Id_EE", id, IOId);
  char key[kIdKeyLength + 1];
  // Right-aligned and blank-padded: 42 becomes eight blanks and "42". The largest 32-bit value,
  // 4294967295, has ten digits, so the buffer holds it with its terminator.
  std::snprintf(key, sizeof(key), "%10lu", static_cast<unsigned long>(id));
  std::memcpy(reinterpret_cast<EntityFileRecord*>(row)->ID, key, kIdKeyLength);
  uint32_t number = 0;
  int rc = dBtkey(h->hEntityIdNdx, key, &number);
  // Landing on the next greater key means this ID is absent, so it is -1 and not an engine
  // failure.
  if (rc == KVIO_NOT_FOUND || rc == KVIO_NEXT_GREATER || rc == KVIO_END_OF_INDEX) return -1;
  if (rc != KVIO_OK) return engine_failure(h, 4601, rc);
  rc = dBgetr(h->hEntityDbf, number, row, &h->deletedMark);
  if (rc != KVIO_OK) return engine_failure(h, 4600, rc);
  note_current_entity(h, number, row);
  return 0;
}


}  // namespace
}  // namespace kvdbio

using kvdbio::g_global;

extern "C" {

int32_t KV_STDCALL dB3_Entity_Via_Id_EE(EncyclopediaHandle* h, char* row, uint32_t id,
                                        uint16_t IOId) {
  if (h == nullptr) return -2;
  int32_t r = row != nullptr ? kvdbio::via_id(h, row, id, IOId) : -2;
  h->IoResult = r;
  return r;
}

int32_t KV_STDCALL KVDBIO_FirstEntityByID(EncyclopediaHandle* h, EntityRecord* entity, uint32_t id,
                                          uint16_t IOId) {
  if (h == nullptr) return -2;
  h->IOId = IOId;
  if (h->sqlSwitch != 0) return ADO_Entity_Via_Id_EI(h, entity, id, IOId);
  int32_t r = -2;
  if (entity != nullptr) {
    kvdbio::EntityScratchRow scratch;
    r = dB3_Entity_Via_Id_EE(h, scratch.raw, id, IOId);
    // The entity is filled only after a successful read; otherwise the caller's record stays
    // untouched here.
    if (r == 0) Internalize_dB3_Entity(entity, &scratch.record, IOId);
  }
  h->IoResult = r;
  return r;
}

int32_t KV_STDCALL KVDBIO_DoneEntityByID(EncyclopediaHandle* h, EntityRecord* entity, uint32_t id,
                                         uint16_t IOId) {
  // Only the ADO lookup has a closing step; a file lookup, or a null handle, gives 0.
  if (h != nullptr && h->sqlSwitch != 0) return Done_ADO_Entity_Via_Id_EI(h, entity, id, IOId);
  return 0;
}

int32_t KV_STDCALL KVDBIO_OneOfEntityByID(EncyclopediaHandle* h, EntityRecord* entity, uint32_t id,
                                          uint16_t IOId) {
  int32_t r = KVDBIO_FirstEntityByID(h, entity, id, IOId);
  KVDBIO_DoneEntityByID(h, entity, id, IOId);
  return r;
}

int32_t KV_STDCALL dB3_Entity_Via_Id_GE(char* row, uint32_t id, uint16_t IOId) {
  return dB3_Entity_Via_Id_EE(g_global, row, id, IOId);
}

int32_t KV_STDCALL dB3_Entity_Via_Id_GI(EntityRecord* entity, uint32_t id, uint16_t IOId) {
  return KVDBIO_FirstEntityByID(g_global, entity, id, IOId);
}

int32_t KV_STDCALL Get_dB3_Entity_Via_Id(EntityRecord* entity, uint32_t id, uint16_t IOId) {
  // Tested here because the IOId is written before the lookup could refuse a null handle.
  if (g_global == nullptr) return -2;
  g_global->IOId = IOId;
  return KVDBIO_FirstEntityByID(g_global, entity, id, IOId);
}

int32_t KV_STDCALL KVDBIO_SetEntityTypeMask(EncyclopediaHandle* h, uint16_t cls, uint8_t* typeMask,
                                            uint16_t IOId) {
  if (h == nullptr) return -2;
  if (h->sqlSwitch != 0) return Set_ADO_Entity_Type_Mask_E(h, cls, typeMask, IOId);
  // The mask is as long as the class has types; any other class has no size.
  if (typeMask == nullptr || cls < 1 || cls > 3) {
    h->IoResult = -2;
    return -2;
  }
  kvdbio::enter_traced(h, "KVDBIO_SetEntityTypeMask", cls, IOId);
  const int count = kvdbio::TypeCount(cls);
  for (int t = 0; t < count; ++t) {
    if (typeMask[t] == 0) continue;
    // A nonzero entry asks about its type. Clearing it first means each continue below leaves 0,
    // and only a matching key sets 1.
    typeMask[t] = 0;
    if (bTypeEnabled(h, cls, t) == 0) continue;
    if (h->bKeyHasClass == 0) {
      // A name-only index: any key of a record of this class and type.
      char found[KVIO_MAX_KEY_LENGTH + 1] = "";
      uint32_t number = 0;
      if (kvdbio::seek_name_key(h, cls, static_cast<uint16_t>(t), "", 0, "", 0, 4101, found,
                                &number) == 0)
        typeMask[t] = 1;
      continue;
    }
    char key[24];
    std::snprintf(key, sizeof(key), "%5u%5u", static_cast<unsigned>(cls), static_cast<unsigned>(t));
    uint32_t number = 0;
    int rc = dBtkey(h->hEntityNameNdx, key, &number);
    // The key holds just class and type, such as "    3   26", while index keys go on with the
    // name. A next greater key is therefore expected and is read back for comparison.
    if (rc != KVIO_OK && rc != KVIO_NEXT_GREATER) continue;
    char found[KVIO_MAX_KEY_LENGTH + 1] = "";
    if (dBckey(h->hEntityNameNdx, found, &number) != KVIO_OK) continue;
    uint16_t keyClass = Num_Char_To_Word(found, 5);
    uint16_t keyType = Num_Char_To_Word(found + 5, 5);
    if (keyClass == cls && keyType == t) {
      typeMask[t] = 1;
    } else if (keyClass > cls) {
      // Nothing of this class beyond here.
      std::memset(typeMask + t, 0, static_cast<size_t>(count - t));
      // The loop will not visit the later entries, so they had to be cleared first or they would
      // keep the caller's nonzero values.
      break;
    }
  }
  h->IoResult = 0;
  return 0;
}

}  // extern "C"
