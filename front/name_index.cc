/*
 * Walks an entity name index in key order, handing out keys that begin with class and type
 * whichever kind of index the handle has. A seek places the index, and a next call moves on from
 * the position the index already has. In a class-keyed index the key found is returned as it
 * stands; in a name-only index both go through one loop that reads each key's record and skips
 * other classes and types.
 */
#include "name_index.h"

#include <cstdio>
#include <cstring>

#include "query_support.h"

namespace kvdbio {
namespace {


bool name_only(const EncyclopediaHandle* h) { return h->bKeyHasClass == 0; }

// A name-only key with the class and type of its record put in front.
// Returns 1 when the record is of (cls, type), 0 when not, or a failure.
int32_t with_class_and_type(EncyclopediaHandle* h, uint16_t cls, uint16_t type, uint32_t number,
                            uint32_t errorNumber, char* found) {
  char record[KVIO_MAX_RECORD_LENGTH];
  uint8_t status = 0;
  int rc = dBgetr(h->hEntityDbf, number, record, &status);
  if (rc != KVIO_OK) return engine_failure(h, errorNumber, rc);
  const auto* r = reinterpret_cast<const EntityFileRecord*>(record);
  char name[kEntityNameLength + 1];
  // The name is set aside before found is overwritten: "ABC" ends up as ten characters of class
  // and type, then the name padded to 80, so found needs 91 bytes.
  std::snprintf(name, sizeof(name), "%-80.80s", found);
  std::memcpy(found, r->CLASS, 5);
  std::memcpy(found + 5, r->TYPE, 5);
  std::memcpy(found + kClassTypeLength, name, kEntityNameLength + 1);
  return Num_Char_To_Word(r->CLASS, 5) == cls && Num_Char_To_Word(r->TYPE, 5) == type ? 1 : 0;
}

// From the name-only key in found on: the first of (cls, type) whose name
// begins with bound. rc is the result that placed the index there.
int32_t walk_name_only(EncyclopediaHandle* h, uint16_t cls, uint16_t type, const char* bound,
                       size_t boundLen, uint32_t errorNumber, char* found, uint32_t* number,
                       int rc, int32_t none) {
  for (;;) {
    if (rc == KVIO_END_OF_INDEX || rc == KVIO_NOT_FOUND) return none;
    if (rc != KVIO_OK) return engine_failure(h, errorNumber, rc);
    // Names come in order, so the first mismatch ends the walk: with bound "AB", "ABD" passes and
    // "AC" stops. This must precede the record read, which puts ten characters before the name.
    if (boundLen > 0 && std::strncmp(found, bound, boundLen) != 0) return none;
    int32_t r = with_class_and_type(h, cls, type, *number, errorNumber, found);
    if (r != 0) return r == 1 ? 0 : r;
    rc = dBnkey(h->hEntityNameNdx, found, number);
  }
}

}  // namespace

int32_t seek_name_key(EncyclopediaHandle* h, uint16_t cls, uint16_t type, const char* text,
                      size_t len, const char* bound, size_t boundLen, uint32_t errorNumber,
                      char* found, uint32_t* number) {
  char key[kEntityNameKeyLength + 1];
  size_t at = 0;
  if (!name_only(h)) {
    // Class 2 and type 14 give "    2   14"; with those ten characters used, text may add at most
    // 80 before the terminator.
    std::snprintf(key, sizeof(key), "%5u%5u", static_cast<unsigned>(cls),
                  static_cast<unsigned>(type));
    at = kClassTypeLength;
  }
  std::memcpy(key + at, text, len);
  key[at + len] = '\0';
  found[0] = '\0';
  int rc;
  if (at + len == 0) {
    // Nothing to seek: from the first key.
    rc = dBrewind(h->hEntityNameNdx);
    if (rc != KVIO_OK) return engine_failure(h, errorNumber, rc);
    rc = dBnkey(h->hEntityNameNdx, found, number);
  } else {
    rc = dBtkey(h->hEntityNameNdx, key, number);
    if (rc == KVIO_NOT_FOUND || rc == KVIO_END_OF_INDEX) return -1;
    if (rc != KVIO_OK && rc != KVIO_NEXT_GREATER) return engine_failure(h, errorNumber, rc);
    // The seek yields only a record number, so the key text is read from the place it reached,
    // exact or next greater.
    rc = dBckey(h->hEntityNameNdx, found, number);
  }
  if (!name_only(h)) {
    if (rc == KVIO_END_OF_INDEX || rc == KVIO_NOT_FOUND) return -1;
    return rc == KVIO_OK ? 0 : engine_failure(h, errorNumber, rc);
  }
  return walk_name_only(h, cls, type, bound, boundLen, errorNumber, found, number, rc, -1);
}

int32_t next_name_key(EncyclopediaHandle* h, uint16_t cls, uint16_t type, const char* bound,
                      size_t boundLen, uint32_t errorNumber, char* found, uint32_t* number) {
  found[0] = '\0';
  int rc = dBnkey(h->hEntityNameNdx, found, number);
  if (!name_only(h)) {
    if (rc == KVIO_END_OF_INDEX) return -4;
    return rc == KVIO_OK ? 0 : engine_failure(h, errorNumber, rc);
  }
  return walk_name_only(h, cls, type, bound, boundLen, errorNumber, found, number, rc, -4);
}

int32_t current_name_key(EncyclopediaHandle* h, uint32_t errorNumber, char* found,
                         uint32_t* number) {
  found[0] = '\0';
  int rc = dBckey(h->hEntityNameNdx, found, number);
  if (rc != KVIO_OK) return engine_failure(h, errorNumber, rc);
  if (!name_only(h)) return 0;
  // Class and type 0 are no filter here: match or mismatch both count as success, and only the
  // rewritten key matters.
  int32_t r = with_class_and_type(h, 0, 0, *number, errorNumber, found);
  return r < 0 ? r : 0;
}

}  // namespace kvdbio
