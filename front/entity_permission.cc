/*
 * Decides whether an entity or relationship write may go ahead, and logs the refusal when it may
 * not. An entity write brings its class and type along and is tested at once. A relationship write
 * knows just two ids, so look_up first fetches class, type and name for each from the SQL library
 * or the index and data file. Callers must ask before they write and stop on -2, since nothing
 * here blocks the write itself.
 */
#include "entity_permission.h"

#include <cstdio>
#include <cstring>

#include "kvadoio/kvadoio.h"
#include "kvappcore/kvdesign_io.h"
#include "kvappcore/kvdesign_memo.h"
#include "kvappcore/ostrel_types.h"
#include "kvdbio/log_api.h"
#include "kvdbio/records.h"
#include "kviolib/kviolib.h"
#include "record_format.h"

namespace kvdbio {
namespace {

struct Found {
  uint16_t entityClass = 0;
  uint16_t type = 0;
  char name[81] = {};
};

// The class, type and name of entity id; false when there is none.
bool look_up(EncyclopediaHandle* h, uint32_t id, Found* out) {
  if (id == 0) return false;
  if (h->sqlSwitch != 0) {
    EntityRecord scratch;
    std::memset(&scratch, 0, sizeof(scratch));
    // The SQL library keeps these as the last entity read; the check is no read.
    int32_t lastClass = h->lastClass, lastType = h->lastType, result = h->IoResult;
    int32_t rc = ADO_Entity_Via_Id_EI(h, &scratch, id, h->IOId);
    // Called whether or not the entity was found, and before the three fields are put back, so
    // that a change to them by either call is undone.
    Done_ADO_Entity_Via_Id_EI(h, &scratch, id, h->IOId);
    h->lastClass = lastClass;
    h->lastType = lastType;
    h->IoResult = result;
    if (rc != 0) return false;
    out->entityClass = scratch.Class;
    out->type = scratch.Type;
    std::memcpy(out->name, EntityName(scratch.Name).text, sizeof(out->name));
    return true;
  }
  if (h->openCount <= 0) return false;
  char key[11];
  entity_id_key(id, key);
  uint32_t number = 0;
  if (dBtkey(h->hEntityIdNdx, key, &number) != KVIO_OK) return false;
  EntityFileRecord record;
  // A local mark, so that the handle's deletedMark keeps describing its current entity; a record
  // with a nonzero mark counts as not found.
  uint8_t status = 0;
  if (dBgetr(h->hEntityDbf, number, reinterpret_cast<char*>(&record), &status) != KVIO_OK ||
      status != 0)
    return false;
  out->entityClass = Num_Char_To_Word(record.CLASS, 5);
  out->type = Num_Char_To_Word(record.TYPE, 5);
  LStrCpyLen(out->name, record.NAME, 80);
  return true;
}

}  // namespace

int32_t CheckEntityWritePermission(EncyclopediaHandle* h, uint16_t entityClass, uint16_t type,
                                   const char* name, const char* verb, const char* memo) {
  if (!IsReadonlyClassTypeInstanceCtrl(h, entityClass, type, memo)) return 0;
  char text[512];
  std::snprintf(text, sizeof(text),
                "Refused to %s an Entity record without permission (%s %s \"%.80s\")", verb,
                lpGetMajorTypeName(entityClass), lpGetMinorTypeName(entityClass, type),
                name != nullptr ? name : "");
  QAMessageOrErrorLog(text);
  ErrorLog(text);
  // A null handle is still checked and logged; it just has nowhere to keep the result.
  if (h != nullptr) h->IoResult = -2;
  return -2;
}

int32_t CheckRelationshipWritePermission(EncyclopediaHandle* h, uint32_t id1, uint32_t id2,
                                         const char* verb) {
  if (h == nullptr || !bAnyReadonlyClassType()) return 0;
  // The first read-only entity ends the loop, so two of them give one refusal, naming id1's
  // entity.
  for (uint32_t id : {id1, id2}) {
    Found found;
    if (!look_up(h, id, &found)) continue;
    // No memo is passed, because look_up does not read one.
    if (!IsReadonlyClassTypeInstanceCtrl(h, found.entityClass, found.type, nullptr)) continue;
    char text[512];
    std::snprintf(text, sizeof(text),
                  "Refused to %s a Relation record of an entity without permission (%s %s "
                  "\"%.80s\")",
                  verb, lpGetMajorTypeName(found.entityClass),
                  lpGetMinorTypeName(found.entityClass, found.type), found.name);
    QAMessageOrErrorLog(text);
    ErrorLog(text);
    h->IoResult = -2;
    return -2;
  }
  return 0;
}

}  // namespace kvdbio
