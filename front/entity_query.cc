// Entity queries over the name index of a file repository, and their entity
// record and global-handle forms.
//
// The name index (ENTITYT) keys are CLASS (5) + TYPE (5) + NAME (80). A query
// seeks "%5u%5u" + prefix and walks the keys in order while the class, type
// and prefix still match, so rows come by class, then type, then name (an
// older name-only index is walked by name, type by type, name_index.h). The
// query keeps no state of its own: Next continues from the index position, so
// a handle runs one entity query at a time. Deleted entities have no keys.
#include <cstdio>
#include <cstring>

#include "globals.h"
#include "kvadoio/kvadoio.h"
#include "kvdbio/entity_api.h"
#include "kviolib/kviolib.h"
#include "query_support.h"

namespace kvdbio {
namespace {


// Characters 0 to 4 hold the class and 5 to 9 the type, right-aligned: class 3 with type 12 starts
// the key as "    3   12".
uint16_t key_class(const char* key) { return word_field(key, 5); }
uint16_t key_type(const char* key) { return word_field(key + 5, 5); }

// An empty prefix accepts any name of the class and type. Otherwise the name part must begin with
// the same bytes, case included: "CUST" accepts "CUSTOMER" but not "Customer".
bool key_matches(const char* key, uint16_t cls, uint16_t type, const char* prefix, size_t len) {
  if (key_class(key) != cls || key_type(key) != type) return false;
  return len == 0 || std::memcmp(key + kClassTypeLength, prefix, len) == 0;
}

// The index key read back is kept (its start) in the handle's key scratch.
void keep_key(EncyclopediaHandle* h, const char* key) {
  // Leaves room for the terminator; a key longer than the scratch field is cut.
  size_t n = strnlen(key, sizeof(h->keyScratch) - 1);
  std::memcpy(h->keyScratch, key, n);
  h->keyScratch[n] = '\0';
}

// Reads ENTITY record `number` into the row and keeps its memo reference.
int32_t read_row(EncyclopediaHandle* h, uint32_t number, char* row, uint32_t errorNumber) {
  // The deleted mark goes to the handle and is not tested here. note_current_entity follows a good
  // read alone, so a failed one never passes a half-filled row on as the current entity.
  int rc = dBgetr(h->hEntityDbf, number, row, &h->deletedMark);
  if (rc != KVIO_OK) return engine_failure(h, errorNumber, rc);
  note_current_entity(h, number, row);
  return 0;
}

// Positions the index at the first name with the prefix and reads its record. Returns 0 with the
// row filled and -1 when the key found belongs to another class, type or prefix; a failed seek or
// read hands back its own code. The callers that try several types rely on -1 meaning "nothing
// here, go on".
int32_t first_ct(EncyclopediaHandle* h, char* row, const char* prefix, uint16_t cls,
                 uint16_t type, uint16_t IOId) {
  enter_traced(h, "First_dB3_Entity_EECT", cls, type, IOId);
  size_t len = NameTextLength(prefix);
  char found[KVIO_MAX_KEY_LENGTH + 1] = "";
  uint32_t number = 0;
  if (int32_t r = seek_name_key(h, cls, type, prefix, len, prefix, len, 4101, found, &number);
      r != 0)
    return r;
  // Kept before the test, so the scratch also shows the key that ended the search without a match.
  keep_key(h, found);
  if (!key_matches(found, cls, type, prefix, len)) return -1;
  return read_row(h, number, row, 4100);
}

// Steps on from wherever the index stands, so a First or Next on the same handle must have gone
// before, with no other use of the name index in between. The end of the matching rows is -4 here,
// against -1 for a First that finds nothing.
int32_t next_ct(EncyclopediaHandle* h, char* row, const char* prefix, uint16_t cls, uint16_t type,
                uint16_t IOId) {
  enter_traced(h, "Next_dB3_Entity_EECT", cls, type, IOId);
  char found[KVIO_MAX_KEY_LENGTH + 1] = "";
  uint32_t number = 0;
  // The prefix is measured again at each call because the query stores nothing; the caller must
  // pass the same name, class and type as to First.
  const size_t len = NameTextLength(prefix);
  if (int32_t r = next_name_key(h, cls, type, prefix, len, 4201, found, &number); r != 0) return r;
  // Rows come in name order, records in no order: their fetch starts early.
  dBahead(h->hEntityNameNdx, h->hEntityDbf);
  keep_key(h, found);
  // The index has already moved to this key that does not match, so another Next would go on from
  // there and not from the last row returned.
  if (!key_matches(found, cls, type, prefix, len)) return -4;
  return read_row(h, number, row, 4100);
}

// mask is indexed by type number and needs an entry for each type below TypeCount of the class.
// bTypeEnabled is asked only for types the mask selects.
bool wanted(EncyclopediaHandle* h, uint16_t cls, const uint8_t* mask, int type) {
  return mask[type] != 0 && bTypeEnabled(h, cls, type) != 0;
}

// Tries the selected types in rising order, each with its own seek. With types 2 and 5 selected
// and no match in type 2, first_ct returns -1 and the first match of type 5 becomes the row.
int32_t first_s(EncyclopediaHandle* h, char* row, const char* prefix, uint16_t cls,
                const uint8_t* mask, uint16_t IOId) {
  enter_traced(h, "First_dB3_Entity_EES", cls, IOId);
  if (mask == nullptr) return -2;
  const int count = TypeCount(cls);
  for (int t = 0; t < count; ++t) {
    if (!wanted(h, cls, mask, t)) continue;
    int32_t r = first_ct(h, row, prefix, cls, static_cast<uint16_t>(t), IOId);
    // Only "no match" moves on to the next type; a found row and an error both end the search, so
    // an error is not hidden by a later type.
    if (r != -1) return r;
  }
  return -1;
}

// The class and type of the name index's current key; false after a report.
bool current_class_type(EncyclopediaHandle* h, uint16_t* cls, uint16_t* type) {
  char found[KVIO_MAX_KEY_LENGTH + 1] = "";
  uint32_t number = 0;
  // On failure cls and type keep their old values, so the caller has to give up rather than use
  // them.
  if (current_name_key(h, 4200, found, &number) != 0) return false;
  *cls = key_class(found);
  *type = key_type(found);
  return true;
}

// The S form's next row, from the current key's class and type.
int32_t next_s_from(EncyclopediaHandle* h, char* row, const char* prefix, uint16_t cls,
                    const uint8_t* mask, uint16_t IOId, uint16_t keyClass, uint16_t t0) {
  enter_traced(h, "Next_dB3_Entity_EES", cls, IOId);
  if (mask == nullptr) return -2;
  // The index stands in another class, so this is not the continuation of a query on cls.
  if (keyClass != cls) return -2;
  const int count = TypeCount(cls);
  // The current type is resumed only while it is still selected and enabled; if not, the walk goes
  // straight to the types after it.
  if (t0 < count && wanted(h, cls, mask, t0)) {
    int32_t r = next_ct(h, row, prefix, cls, t0, IOId);
    // Either code means this type has no further row: next_ct reports a key outside the type as
    // -4, and -1 is accepted the same way.
    if (r != -1 && r != -4) return r;
  }
  // Later types have not been visited yet, so each starts with a seek through first_ct. After the
  // last row of type 2 with 2 and 5 selected, types 3 and 4 are passed over and type 5 is searched
  // from its start.
  for (int t = t0 + 1; t < count; ++t) {
    if (!wanted(h, cls, mask, t)) continue;
    int32_t r = first_ct(h, row, prefix, cls, static_cast<uint16_t>(t), IOId);
    if (r != -1) return r;
  }
  // The -1 results of the later types become -4 here, so a caller of Next sees one code for the
  // end.
  return -4;
}

int32_t next_s(EncyclopediaHandle* h, char* row, const char* prefix, uint16_t cls,
               const uint8_t* mask, uint16_t IOId) {
  // Tested before the index is read, so a null mask gives -2 without a failure report from
  // current_class_type.
  if (mask == nullptr) return -2;
  uint16_t keyClass = 0, t0 = 0;
  // The position is taken from the index key and not from the handle, which is why the caller
  // passes no row number or last type.
  if (!current_class_type(h, &keyClass, &t0)) return -2;
  return next_s_from(h, row, prefix, cls, mask, IOId, keyClass, t0);
}

// Runs the type search for classes 1 to 3 in turn; class c uses mask[c - 1], and a null entry
// leaves that class out. If no class has a match the result is -1, which is also what a set of
// three null masks gives.
int32_t first_m(EncyclopediaHandle* h, char* row, const char* prefix, const TypeMaskSet* masks,
                uint16_t IOId) {
  if (masks == nullptr) return -2;
  for (uint16_t c = 1; c <= 3; ++c) {
    if (masks->mask[c - 1] == nullptr) continue;
    int32_t r = first_s(h, row, prefix, c, masks->mask[c - 1], IOId);
    // As in first_s, a row or an error ends the search and -1 alone goes on to the next class.
    if (r != -1) return r;
  }
  return -1;
}

int32_t next_m(EncyclopediaHandle* h, char* row, const char* prefix, const TypeMaskSet* masks,
               uint16_t IOId) {
  if (masks == nullptr) return -2;
  uint16_t c0 = 0, type = 0;
  if (!current_class_type(h, &c0, &type)) return -2;
  // Rows left in the current class come first. A class outside 1 to 3 has no mask entry, so the
  // range test must stand before the array access.
  if (c0 >= 1 && c0 <= 3 && masks->mask[c0 - 1] != nullptr) {
    // The key just read is the one the S form would read again.
    int32_t r = next_s_from(h, row, prefix, c0, masks->mask[c0 - 1], IOId, c0, type);
    if (r != -1 && r != -4) return r;
  }
  // The remaining classes start afresh with first_s. From class 1 the loop tries 2 and 3; from
  // class 3 it has nothing left and the result is -4.
  for (uint16_t c = static_cast<uint16_t>(c0 + 1); c <= 3; ++c) {
    if (masks->mask[c - 1] == nullptr) continue;
    int32_t r = first_s(h, row, prefix, c, masks->mask[c - 1], IOId);
    if (r != -1) return r;
  }
  return -4;
}

// File forms: the result goes to the handle's IoResult.
template <typename Fn, typename... Args>
int32_t run_file(EncyclopediaHandle* h, char* row, Fn fn, Args... args) {
  // Without a handle there is nowhere to store the result, so -2 is just returned. With one, a
  // null row also gives -2 and leaves the index where it was; the query functions behind fn rely
  // on this and do not test h or row themselves.
  if (h == nullptr) return -2;
  int32_t r = row != nullptr ? fn(h, row, args...) : -2;
  h->IoResult = r;
  return r;
}

// Entity record forms in file mode: the file form into scratch, then converted.
template <typename Fn, typename... Args>
int32_t run_internal(EncyclopediaHandle* h, EntityRecord* entity, uint16_t IOId, Fn fn,
                     Args... args) {
  if (h == nullptr) return -2;
  // Tested before the query runs, so the index does not move past a row that could not be
  // delivered.
  if (entity == nullptr) {
    h->IoResult = -2;
    return -2;
  }
  EntityScratchRow scratch;
  int32_t r = fn(h, scratch.raw, args...);
  // The entity is filled only on success; at the end of the rows or on an error it still holds
  // what the caller had in it.
  if (r == 0) Internalize_dB3_Entity(entity, &scratch.record, IOId);
  // Stored after the conversion, so the handle ends up with the query's result.
  h->IoResult = r;
  return r;
}

}  // namespace

}  // namespace kvdbio

using kvdbio::g_global;
using kvdbio::on_global;
using kvdbio::run_file;
using kvdbio::run_internal;

extern "C" {

// ---- File record forms ----

int32_t KV_STDCALL First_dB3_Entity_EECT(EncyclopediaHandle* h, char* row, const char* name,
                                         uint16_t cls, uint16_t type, uint16_t IOId) {
  // run_file puts the handle and row in front and passes the rest on unchanged, so the arguments
  // here must keep the order of first_ct's parameters.
  return run_file(h, row, kvdbio::first_ct, name, cls, type, IOId);
}
int32_t KV_STDCALL Next_dB3_Entity_EECT(EncyclopediaHandle* h, char* row, const char* name,
                                        uint16_t cls, uint16_t type, uint16_t IOId) {
  return run_file(h, row, kvdbio::next_ct, name, cls, type, IOId);
}
// The query owns nothing beyond the index position, so there is nothing to release; IoResult keeps
// the result of the last First or Next.
int32_t KV_STDCALL Done_dB3_Entity_EECT(EncyclopediaHandle*, char*, const char*, uint16_t,
                                        uint16_t, uint16_t) {
  return 0;
}
int32_t KV_STDCALL OneOf_dB3_Entity_EECT(EncyclopediaHandle* h, char* row, const char* name,
                                         uint16_t cls, uint16_t type, uint16_t IOId) {
  int32_t r = First_dB3_Entity_EECT(h, row, name, cls, type, IOId);
  // The Done result is dropped and r returned, so the caller sees how First went. The null test is
  // needed because First answers a null handle with -2 and comes back here.
  if (h != nullptr && h->sqlRepository != 0) Done_dB3_Entity_EECT(h, row, name, cls, type, IOId);
  return r;
}

int32_t KV_STDCALL First_dB3_Entity_EES(EncyclopediaHandle* h, char* row, const char* name,
                                        uint16_t cls, uint8_t* typeMask, uint16_t IOId) {
  return run_file(h, row, kvdbio::first_s, name, cls, typeMask, IOId);
}
// The name, class and mask must be those given to First: the index key tells where the walk
// stands, but not what was asked for.
int32_t KV_STDCALL Next_dB3_Entity_EES(EncyclopediaHandle* h, char* row, const char* name,
                                       uint16_t cls, uint8_t* typeMask, uint16_t IOId) {
  return run_file(h, row, kvdbio::next_s, name, cls, typeMask, IOId);
}
int32_t KV_STDCALL Done_dB3_Entity_EES(EncyclopediaHandle*, char*, const char*, uint16_t, uint8_t*,
                                       uint16_t) {
  return 0;
}
int32_t KV_STDCALL OneOf_dB3_Entity_EES(EncyclopediaHandle* h, char* row, const char* name,
                                        uint16_t cls, uint8_t* typeMask, uint16_t IOId) {
  int32_t r = First_dB3_Entity_EES(h, row, name, cls, typeMask, IOId);
  if (h != nullptr && h->sqlRepository != 0) Done_dB3_Entity_EES(h, row, name, cls, typeMask, IOId);
  return r;
}

int32_t KV_STDCALL First_dB3_Entity_EEM(EncyclopediaHandle* h, char* row, const char* name,
                                        TypeMaskSet* masks, uint16_t IOId) {
  return run_file(h, row, kvdbio::first_m, name, masks, IOId);
}
// The walk may cross from one class to the next between two rows, so callers should take class and
// type from the row and not assume those of the row before.
int32_t KV_STDCALL Next_dB3_Entity_EEM(EncyclopediaHandle* h, char* row, const char* name,
                                       TypeMaskSet* masks, uint16_t IOId) {
  return run_file(h, row, kvdbio::next_m, name, masks, IOId);
}
int32_t KV_STDCALL Done_dB3_Entity_EEM(EncyclopediaHandle*, char*, const char*, TypeMaskSet*,
                                       uint16_t) {
  return 0;
}
int32_t KV_STDCALL OneOf_dB3_Entity_EEM(EncyclopediaHandle* h, char* row, const char* name,
                                        TypeMaskSet* masks, uint16_t IOId) {
  int32_t r = First_dB3_Entity_EEM(h, row, name, masks, IOId);
  if (h != nullptr && h->sqlRepository != 0) Done_dB3_Entity_EEM(h, row, name, masks, IOId);
  return r;
}

// ---- Entity record forms ----

int32_t KV_STDCALL First_dB3_Entity_EICT(EncyclopediaHandle* h, EntityRecord* entity,
                                         const char* name, uint16_t cls, uint16_t type,
                                         uint16_t IOId) {
  // In SQL mode the call goes through with its arguments untested. A null handle takes the file
  // path, where run_internal answers -2.
  if (h != nullptr && h->sqlSwitch != 0)
    return First_ADO_Entity_EICT(h, entity, name, cls, type, IOId);
  // IOId is passed twice: the first goes to the record conversion, the last to the query function.
  return run_internal(h, entity, IOId, kvdbio::first_ct, name, cls, type, IOId);
}
int32_t KV_STDCALL Next_dB3_Entity_EICT(EncyclopediaHandle* h, EntityRecord* entity,
                                        const char* name, uint16_t cls, uint16_t type,
                                        uint16_t IOId) {
  // The mode is looked up again at each call, so sqlSwitch must not change between First, Next and
  // Done of one query.
  if (h != nullptr && h->sqlSwitch != 0)
    return Next_ADO_Entity_EICT(h, entity, name, cls, type, IOId);
  return run_internal(h, entity, IOId, kvdbio::next_ct, name, cls, type, IOId);
}
// The SQL library is told that the query is over; in file mode there is nothing to end. Callers
// can therefore finish a query the same way in both modes.
int32_t KV_STDCALL Done_dB3_Entity_EICT(EncyclopediaHandle* h, EntityRecord* entity,
                                        const char* name, uint16_t cls, uint16_t type,
                                        uint16_t IOId) {
  if (h != nullptr && h->sqlSwitch != 0)
    return Done_ADO_Entity_EICT(h, entity, name, cls, type, IOId);
  return 0;
}

int32_t KV_STDCALL First_dB3_Entity_EIS(EncyclopediaHandle* h, EntityRecord* entity,
                                        const char* name, uint16_t cls, uint8_t* typeMask,
                                        uint16_t IOId) {
  if (h != nullptr && h->sqlSwitch != 0)
    return First_ADO_Entity_EIS(h, entity, name, cls, typeMask, IOId);
  return run_internal(h, entity, IOId, kvdbio::first_s, name, cls, typeMask, IOId);
}
int32_t KV_STDCALL Next_dB3_Entity_EIS(EncyclopediaHandle* h, EntityRecord* entity,
                                       const char* name, uint16_t cls, uint8_t* typeMask,
                                       uint16_t IOId) {
  if (h != nullptr && h->sqlSwitch != 0)
    return Next_ADO_Entity_EIS(h, entity, name, cls, typeMask, IOId);
  return run_internal(h, entity, IOId, kvdbio::next_s, name, cls, typeMask, IOId);
}
int32_t KV_STDCALL Done_dB3_Entity_EIS(EncyclopediaHandle* h, EntityRecord* entity,
                                       const char* name, uint16_t cls, uint8_t* typeMask,
                                       uint16_t IOId) {
  // The library's own result is returned here, while the file branch answers 0 and leaves IoResult
  // alone.
  if (h != nullptr && h->sqlSwitch != 0)
    return Done_ADO_Entity_EIS(h, entity, name, cls, typeMask, IOId);
  return 0;
}

int32_t KV_STDCALL First_dB3_Entity_EIM_IgnoreCase(EncyclopediaHandle* h, EntityRecord* entity,
                                                   const char* name, TypeMaskSet* masks,
                                                   uint16_t IOId, uint32_t ignoreCase) {
  if (h != nullptr && h->sqlSwitch != 0)
    return First_ADO_Entity_EIM_IgnoreCase(h, entity, name, masks, IOId, ignoreCase);
  // The name index compares bytes; the case flag only reaches the SQL library.
  return run_internal(h, entity, IOId, kvdbio::first_m, name, masks, IOId);
}
int32_t KV_STDCALL First_dB3_Entity_EIM(EncyclopediaHandle* h, EntityRecord* entity,
                                        const char* name, TypeMaskSet* masks, uint16_t IOId) {
  // The plain form is the case-sensitive one; its rows are continued with Next_dB3_Entity_EIM,
  // which passes the same 0.
  return First_dB3_Entity_EIM_IgnoreCase(h, entity, name, masks, IOId, 0);
}
int32_t KV_STDCALL Next_dB3_Entity_EIM_IgnoreCase(EncyclopediaHandle* h, EntityRecord* entity,
                                                  const char* name, TypeMaskSet* masks,
                                                  uint16_t IOId, uint32_t ignoreCase) {
  // In SQL mode the flag should match the one given to First, as it is passed on anew with each
  // call.
  if (h != nullptr && h->sqlSwitch != 0)
    return Next_ADO_Entity_EIM_IgnoreCase(h, entity, name, masks, IOId, ignoreCase);
  return run_internal(h, entity, IOId, kvdbio::next_m, name, masks, IOId);
}
int32_t KV_STDCALL Next_dB3_Entity_EIM(EncyclopediaHandle* h, EntityRecord* entity,
                                       const char* name, TypeMaskSet* masks, uint16_t IOId) {
  return Next_dB3_Entity_EIM_IgnoreCase(h, entity, name, masks, IOId, 0);
}
// Takes no case flag, so ending a query does not depend on which First began it.
int32_t KV_STDCALL Done_dB3_Entity_EIM(EncyclopediaHandle* h, EntityRecord* entity,
                                       const char* name, TypeMaskSet* masks, uint16_t IOId) {
  if (h != nullptr && h->sqlSwitch != 0) return Done_ADO_Entity_EIM(h, entity, name, masks, IOId);
  return 0;
}

// ---- Global handle, file record forms ----

int32_t KV_STDCALL First_dB3_Entity_GECT(char* row, const char* name, uint16_t cls, uint16_t type,
                                         uint16_t IOId) {
  // The call on the handle finishes first, then on_global receives its result. With no global
  // handle that result is -2, from run_file.
  return on_global(First_dB3_Entity_EECT(g_global, row, name, cls, type, IOId));
}
int32_t KV_STDCALL Next_dB3_Entity_GECT(char* row, const char* name, uint16_t cls, uint16_t type,
                                        uint16_t IOId) {
  return on_global(Next_dB3_Entity_EECT(g_global, row, name, cls, type, IOId));
}
// Bypasses on_global, so the result of the last First or Next is not replaced by this 0.
int32_t KV_STDCALL Done_dB3_Entity_GECT(char*, const char*, uint16_t, uint16_t, uint16_t) {
  return 0;
}
int32_t KV_STDCALL OneOf_dB3_Entity_GECT(char* row, const char* name, uint16_t cls, uint16_t type,
                                         uint16_t IOId) {
  // on_global sees one result for the whole request, that of First, because the inner OneOf drops
  // the result of Done.
  return on_global(OneOf_dB3_Entity_EECT(g_global, row, name, cls, type, IOId));
}
int32_t KV_STDCALL First_dB3_Entity_GES(char* row, const char* name, uint16_t cls,
                                        uint8_t* typeMask, uint16_t IOId) {
  return on_global(First_dB3_Entity_EES(g_global, row, name, cls, typeMask, IOId));
}
int32_t KV_STDCALL Next_dB3_Entity_GES(char* row, const char* name, uint16_t cls,
                                       uint8_t* typeMask, uint16_t IOId) {
  return on_global(Next_dB3_Entity_EES(g_global, row, name, cls, typeMask, IOId));
}
int32_t KV_STDCALL Done_dB3_Entity_GES(char*, const char*, uint16_t, uint8_t*, uint16_t) {
  return 0;
}
int32_t KV_STDCALL OneOf_dB3_Entity_GES(char* row, const char* name, uint16_t cls,
                                        uint8_t* typeMask, uint16_t IOId) {
  return on_global(OneOf_dB3_Entity_EES(g_global, row, name, cls, typeMask, IOId));
}
int32_t KV_STDCALL First_dB3_Entity_GEM(char* row, const char* name, TypeMaskSet* masks,
                                        uint16_t IOId) {
  return on_global(First_dB3_Entity_EEM(g_global, row, name, masks, IOId));
}
int32_t KV_STDCALL Next_dB3_Entity_GEM(char* row, const char* name, TypeMaskSet* masks,
                                       uint16_t IOId) {
  return on_global(Next_dB3_Entity_EEM(g_global, row, name, masks, IOId));
}
int32_t KV_STDCALL Done_dB3_Entity_GEM(char*, const char*, TypeMaskSet*, uint16_t) { return 0; }
int32_t KV_STDCALL OneOf_dB3_Entity_GEM(char* row, const char* name, TypeMaskSet* masks,
                                        uint16_t IOId) {
  // Moves the name index like First does, so it breaks off a First and Next walk already running
  // on the global handle.
  return on_global(OneOf_dB3_Entity_EEM(g_global, row, name, masks, IOId));
}

}  // extern "C"
