// Dirty entity pages of a file repository: the entities of one class whose
// types are set in a mask and whose names begin with a prefix, in name-index
// order (type, then name), starting at a remembered entity. The start is its
// type, its name and its ID: rows of the start type from the start name on,
// passing over the rows of that same name that come before the start ID; a
// start ID that no longer exists passes over nothing. Later types start at
// the prefix.
#include <cstdio>
#include <cstring>

#include "globals.h"
#include "kvadoio/kvadoio.h"
#include "kvdbio/join_api.h"
#include "kviolib/kviolib.h"
#include "query_support.h"

namespace kvdbio {
namespace {


uint16_t key_number(const char* key, size_t at) { return Num_Char_To_Word(key + at, 5); }

// The key's name begins with text (byte comparison over text's length).
bool name_begins_with(const char* key, const char* text) {
  size_t n = NameTextLength(text);
  return n == 0 || std::strncmp(key + kClassTypeLength, text, n) == 0;
}

int32_t read_row(EncyclopediaHandle* h, uint32_t number, char* row, int* rcOut) {
  int rc = dBgetr(h->hEntityDbf, number, row, &h->deletedMark);
  *rcOut = rc;
  if (rc != KVIO_OK) return rc == KVIO_END_OF_INDEX ? -4 : engine_failure(h, 4100, rc);
  note_current_entity(h, number, row);
  return 0;
}

uint32_t row_id(const char* row) {
  return Num_Char_To_DWord(reinterpret_cast<const EntityFileRecord*>(row)->ID, 10);
}

bool wanted(EncyclopediaHandle* h, uint16_t cls, const uint8_t* mask, int type) {
  return mask != nullptr && mask[type] != 0 && bTypeEnabled(h, cls, type) != 0;
}

int32_t first_dirty(EncyclopediaHandle* h, char* row, uint16_t cls, uint8_t* mask,
                    const char* prefix, uint16_t startType, const char* startName,
                    uint32_t startId, uint16_t IOId) {
  for (int t = startType; t < TypeCount(cls); ++t) {
    if (!wanted(h, cls, mask, t)) continue;
    // Only the start type starts at the remembered entity.
    bool atStart = t == startType;
    int32_t r = First_dB3_NEntity_EECT(h, row, cls, prefix, 0, static_cast<uint16_t>(t),
                                       atStart ? startName : prefix, atStart ? startId : 0, IOId);
    if (r != -1) return r;
  }
  return -1;
}

int32_t next_dirty(EncyclopediaHandle* h, char* row, uint16_t cls, uint8_t* mask,
                   const char* prefix, uint16_t IOId) {
  if (io_trace_on())
    IOLogFormatted("%s %u %u %u", "Next_dB3_NEntity_Dirty", static_cast<unsigned>(cls), 0u,
                   static_cast<unsigned>(IOId));
  char key[KVIO_MAX_KEY_LENGTH + 1] = "";
  uint32_t number = 0;
  if (int32_t r = current_name_key(h, 4201, key, &number); r != 0) return r;
  if (key_number(key, 0) != cls) return -2;
  uint16_t type = key_number(key, 5);
  int32_t r = Next_dB3_NEntity_EECT(h, row, cls, prefix, type, IOId);
  if (r != -1 && r != -4) return r;
  for (int t = type + 1; t < TypeCount(cls); ++t) {
    if (!wanted(h, cls, mask, t)) continue;
    r = First_dB3_NEntity_EECT(h, row, cls, prefix, 0, static_cast<uint16_t>(t), prefix, 0, IOId);
    if (r != -1) return r;
  }
  return -4;
}

int32_t deliver(int32_t r, EntityScratchRow* s, EntityRecord* record, uint16_t IOId) {
  if (r == 0) {
    if (record == nullptr) return -2;
    Internalize_dB3_Entity(record, &s->record, IOId);
  }
  return r;
}

}  // namespace
}  // namespace kvdbio

extern "C" {

int32_t KV_STDCALL First_dB3_NEntity_EECT(EncyclopediaHandle* h, char* row, uint16_t cls,
                                          const char* name, uint32_t, uint16_t type,
                                          const char* startName, uint32_t startId,
                                          uint16_t IOId) {
  using namespace kvdbio;
  if (h == nullptr) return -2;
  enter_traced(h, "N_dB3_Entity_EECT", cls, type, IOId);
  if (row == nullptr) return -2;
  // The seek starts at the start name, or at the prefix when the start name
  // comes before it; the start name takes part also with start ID 0, so a
  // page never starts before the name it was asked for.
  size_t prefixLength = NameTextLength(name);
  const char* from = startName != nullptr ? startName : "";
  if (prefixLength > 0 && std::strncmp(from, name, prefixLength) < 0) {
    from = name;
    startId = 0;
  }
  char found[KVIO_MAX_KEY_LENGTH + 1] = "";
  uint32_t number = 0;
  if (int32_t r = seek_name_key(h, cls, type, from, NameTextLength(from), name, prefixLength, 4101,
                                found, &number);
      r != 0)
    return r;
  if (key_number(found, 0) != cls || key_number(found, 5) != type || !name_begins_with(found, name))
    return -1;
  int readRc = 0;
  int32_t r = read_row(h, number, row, &readRc);
  if (r != 0 || startId == 0 || row_id(row) == startId) return r;
  // Rows of the start name that come before the start entity are passed over.
  for (;;) {
    r = Next_dB3_NEntity_EECT(h, row, cls, name, type, IOId);
    if (r == -4) break;
    if (r != 0) return r;
    if (int32_t c = current_name_key(h, 4201, found, &number); c != 0) return c;
    if (!name_begins_with(found, from)) break;
    if (row_id(row) == startId) return 0;
  }
  // The start entity is gone: the page resumes at the start key, so no row
  // after it is lost.
  if (int32_t s = seek_name_key(h, cls, type, from, NameTextLength(from), name, prefixLength, 4101,
                                found, &number);
      s != 0)
    return s;
  return read_row(h, number, row, &readRc);
}

int32_t KV_STDCALL Next_dB3_NEntity_EECT(EncyclopediaHandle* h, char* row, uint16_t cls,
                                         const char* name, uint16_t type, uint16_t IOId) {
  using namespace kvdbio;
  if (h == nullptr) return -2;
  enter_traced(h, "Next_dB3_NEntity_EECT", cls, type, IOId);
  if (row == nullptr) return -2;
  char found[KVIO_MAX_KEY_LENGTH + 1] = "";
  uint32_t number = 0;
  if (int32_t r = next_name_key(h, cls, type, name, NameTextLength(name), 4201, found, &number); r != 0)
    return r;
  if (key_number(found, 0) != cls || key_number(found, 5) != type || !name_begins_with(found, name))
    return -4;
  int readRc = 0;
  return read_row(h, number, row, &readRc);
}

int32_t KV_STDCALL KVDBIO_FirstNEntity_Dirty(EncyclopediaHandle* h, EntityRecord* record,
                                             uint16_t cls, uint8_t* typeMask, const char* name,
                                             int32_t pageSize, uint16_t startType,
                                             const char* startName, uint32_t startId,
                                             uint16_t IOId) {
  if (h == nullptr) return -2;
  int32_t r;
  if (h->sqlSwitch != 0) {
    r = First_ADO_NEntity_EIS_Dirty(h, record, cls, typeMask, name, pageSize, startType,
                                    startName, startId, IOId);
  } else if (cls < 1 || cls > 3 || typeMask == nullptr) {
    r = -2;
  } else {
    kvdbio::EntityScratchRow s;
    r = kvdbio::first_dirty(h, s.raw, cls, typeMask, name, startType, startName, startId, IOId);
    r = kvdbio::deliver(r, &s, record, IOId);
  }
  h->IoResult = r;
  return r;
}

int32_t KV_STDCALL KVDBIO_NextNEntity_Dirty(EncyclopediaHandle* h, EntityRecord* record,
                                            uint16_t cls, uint8_t* typeMask, const char* name,
                                            int32_t pageSize, uint16_t startType,
                                            const char* startName, uint32_t startId,
                                            uint16_t IOId) {
  if (h == nullptr) return -2;
  int32_t r;
  if (h->sqlSwitch != 0) {
    r = Next_ADO_NEntity_EIS_Dirty(h, record, cls, typeMask, name, pageSize, startType, startName,
                                   startId, IOId);
  } else if (cls < 1 || cls > 3 || typeMask == nullptr) {
    r = -2;
  } else {
    kvdbio::EntityScratchRow s;
    r = kvdbio::next_dirty(h, s.raw, cls, typeMask, name, IOId);
    r = kvdbio::deliver(r, &s, record, IOId);
  }
  h->IoResult = r;
  return r;
}

int32_t KV_STDCALL KVDBIO_DoneNEntity_Dirty(EncyclopediaHandle* h, EntityRecord* record,
                                            uint16_t cls, uint8_t* typeMask, const char* name,
                                            int32_t pageSize, uint16_t startType,
                                            const char* startName, uint32_t startId,
                                            uint16_t IOId) {
  if (h == nullptr) return -2;
  if (h->sqlSwitch != 0)
    return Done_ADO_NEntity_EIS_Dirty(h, record, cls, typeMask, name, pageSize, startType,
                                      startName, startId, IOId);
  return 0;
}

}  // extern "C"
