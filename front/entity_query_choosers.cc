// The entity query choosers, the OneOf forms over them, the entity record
// forms on the global handle and the older interface.
#include "globals.h"
#include "kvdbio/entity_api.h"
#include "query_support.h"

namespace kvdbio {
namespace {

// Turns a class, a type and a set of type masks into one of three entity queries and runs its
// first, next or done step. Nothing here remembers which query was chosen, so a caller keeps
// class, type and masks unchanged from First to Done, and the same choice comes out each time. The
// OneOf forms run a First and, for some handles only, a Done, and return the First's result. The
// global-handle forms and the older interface repack their arguments, building a mask set where
// needed, and call a chooser or go straight to a query.
enum class Form { kClassType, kOneClass, kMaskSet, kRefused };

// Which query a chooser runs. The mask set is indexed by class - 1, so a class
// above 3 is refused.
Form choose(uint16_t cls, uint16_t type, const TypeMaskSet* masks) {
  // Comes first because later steps index mask[cls - 1]: class 4 would read mask[3], past the
  // slots for classes 1 to 3. Such a class is refused even with a type given.
  if (cls > 3) return Form::kRefused;
  // A class with a type needs no mask, so masks is not looked at and may be null.
  if (cls != 0 && type != 0) return Form::kClassType;
  if (cls != 0) {
    if (masks == nullptr) return Form::kRefused;
    // A class without a mask of its own falls through to the whole set: class 2, type 0 and only
    // mask[0] filled gives kMaskSet, not a refusal.
    if (masks->mask[cls - 1] != nullptr) return Form::kOneClass;
  }
  // Class 0 arrives here whatever its type, so class 0 with type 7 is decided by the masks alone.
  // One non-null pointer is enough; the mask bytes are not examined.
  if (masks == nullptr ||
      (masks->mask[0] == nullptr && masks->mask[1] == nullptr && masks->mask[2] == nullptr))
    return Form::kRefused;
  return Form::kMaskSet;
}

// A mask set holding only the class's mask (none for a class outside 1 to 3).
TypeMaskSet one_class(uint16_t cls, uint8_t* mask) {
  // The braces null every slot, and choose reads a null slot as no mask for that class. The set
  // keeps the caller's pointer, not a copy of the mask.
  TypeMaskSet set{};
  // Class 2 goes into mask[1]. Class 0 leaves the set empty, which choose then refuses.
  if (cls >= 1 && cls <= 3) set.mask[cls - 1] = mask;
  return set;
}

// The older interface's three masks, each left out when null or all zero.
TypeMaskSet full_mask(uint8_t* mask1, uint8_t* mask2, uint8_t* mask3) {
  // Starts empty so that a slot KVDBIO_FullMask does not fill stays null. With no slot filled, a
  // chooser called with class 0 returns -2.
  TypeMaskSet set{};
  KVDBIO_FullMask(&set, mask1, mask2, mask3);
  return set;
}

void set_global_ioid(uint16_t IOId) {
  // Without a global handle there is nowhere to record the IOId; the query that follows has to
  // deal with the null handle itself.
  if (g_global != nullptr) g_global->IOId = IOId;
}

// The queries a chooser step runs for each form: the first or the next ones.
struct EntitySteps {
  // The types are taken from the First queries, but the Next queries go into the same fields, so
  // both families must keep identical signatures.
  decltype(&First_dB3_Entity_EICT) classType;
  decltype(&First_dB3_Entity_EIS) oneClass;
  decltype(&First_dB3_Entity_EIM_IgnoreCase) maskSet;
};

// Shared body of the First and Next choosers, which differ only in the step table they pass.
// Returns the chosen query's result, or -2 for a null handle or a refused choice.
int32_t choose_entity(const EntitySteps& steps, EncyclopediaHandle* h, EntityRecord* entity,
                      const char* name, uint16_t cls, uint16_t type, TypeMaskSet* masks,
                      uint16_t IOId, uint32_t ignoreCase) {
  if (h == nullptr) return -2;
  int32_t r = -2;
  switch (choose(cls, type, masks)) {
    case Form::kClassType: r = steps.classType(h, entity, name, cls, type, IOId); break;
    case Form::kOneClass:
      // choose gives kOneClass only for class 1 to 3 with a non-null set and slot, so pointer and
      // index need no further test.
      r = steps.oneClass(h, entity, name, cls, masks->mask[cls - 1], IOId);
      break;
    // Only this query takes ignoreCase; the flag has no effect on the other two forms.
    case Form::kMaskSet: r = steps.maskSet(h, entity, name, masks, IOId, ignoreCase); break;
    case Form::kRefused: break;
  }
  // Stored for a refusal as well, so h->IoResult agrees with the return value.
  h->IoResult = r;
  return r;
}

}  // namespace
}  // namespace kvdbio

using kvdbio::EntitySteps;
using kvdbio::Form;
using kvdbio::g_global;
using kvdbio::full_mask;
using kvdbio::on_global;
using kvdbio::set_global_ioid;

extern "C" {

int32_t KV_STDCALL KVDBIO_FirstEntity_IgnoreCase(EncyclopediaHandle* h, EntityRecord* entity,
                                                 const char* name, uint16_t cls, uint16_t type,
                                                 TypeMaskSet* masks, uint16_t IOId,
                                                 uint32_t ignoreCase) {
  // The order must follow the fields of EntitySteps: class and type, one class, mask set.
  static constexpr EntitySteps kFirst = {
      First_dB3_Entity_EICT, First_dB3_Entity_EIS, First_dB3_Entity_EIM_IgnoreCase};
  return kvdbio::choose_entity(kFirst, h, entity, name, cls, type, masks, IOId, ignoreCase);
}

int32_t KV_STDCALL KVDBIO_FirstEntity(EncyclopediaHandle* h, EntityRecord* entity, const char* name,
                                      uint16_t cls, uint16_t type, TypeMaskSet* masks,
                                      uint16_t IOId) {
  return KVDBIO_FirstEntity_IgnoreCase(h, entity, name, cls, type, masks, IOId, 0);
}

int32_t KV_STDCALL KVDBIO_NextEntity_IgnoreCase(EncyclopediaHandle* h, EntityRecord* entity,
                                                const char* name, uint16_t cls, uint16_t type,
                                                TypeMaskSet* masks, uint16_t IOId,
                                                uint32_t ignoreCase) {
  // Same field order as kFirst. A walk stays on one query as long as the class, the type and which
  // masks are null do not change between calls.
  static constexpr EntitySteps kNext = {
      Next_dB3_Entity_EICT, Next_dB3_Entity_EIS, Next_dB3_Entity_EIM_IgnoreCase};
  return kvdbio::choose_entity(kNext, h, entity, name, cls, type, masks, IOId, ignoreCase);
}

int32_t KV_STDCALL KVDBIO_NextEntity(EncyclopediaHandle* h, EntityRecord* entity, const char* name,
                                     uint16_t cls, uint16_t type, TypeMaskSet* masks,
                                     uint16_t IOId) {
  return KVDBIO_NextEntity_IgnoreCase(h, entity, name, cls, type, masks, IOId, 0);
}

// Repeats the choice First made from the same arguments, so the Done matches the query that was
// run. A null handle or refused choice gives -2, and unlike choose_entity this function does not
// store the result in h->IoResult itself.
int32_t KV_STDCALL KVDBIO_DoneEntity(EncyclopediaHandle* h, EntityRecord* entity, const char* name,
                                     uint16_t cls, uint16_t type, TypeMaskSet* masks,
                                     uint16_t IOId) {
  if (h == nullptr) return -2;
  switch (kvdbio::choose(cls, type, masks)) {
    case Form::kClassType: return Done_dB3_Entity_EICT(h, entity, name, cls, type, IOId);
    case Form::kOneClass:
      return Done_dB3_Entity_EIS(h, entity, name, cls, masks->mask[cls - 1], IOId);
    case Form::kMaskSet: return Done_dB3_Entity_EIM(h, entity, name, masks, IOId);
    case Form::kRefused: break;
  }
  return -2;
}

int32_t KV_STDCALL KVDBIO_OneOfEntity(EncyclopediaHandle* h, EntityRecord* entity, const char* name,
                                      uint16_t cls, uint16_t type, TypeMaskSet* masks,
                                      uint16_t IOId) {
  int32_t r = KVDBIO_FirstEntity(h, entity, name, cls, type, masks, IOId);
  // Runs even when First failed, and its result is dropped: the caller learns only how First went.
  KVDBIO_DoneEntity(h, entity, name, cls, type, masks, IOId);
  return r;
}

int32_t KV_STDCALL GetSpecEntity(EncyclopediaHandle* h, EntityRecord* entity, const char* name,
                                 TypeMaskSet* masks, uint16_t IOId) {
  // Class 0 and type 0 leave the choice to the masks: one non-null slot runs the mask set query,
  // none gives -2.
  return KVDBIO_FirstEntity(h, entity, name, 0, 0, masks, IOId);
}

// ---- OneOf over the choosers ----

int32_t KV_STDCALL OneOf_dB3_Entity_EICT(EncyclopediaHandle* h, EntityRecord* entity,
                                         const char* name, uint16_t cls, uint16_t type,
                                         uint16_t IOId) {
  // With no mask set, choose accepts only class 1 to 3 with a nonzero type; class 2 with type 0
  // gives -2.
  int32_t r = KVDBIO_FirstEntity(h, entity, name, cls, type, nullptr, IOId);
  // The handle is tested here because First accepts a null one and merely returns -2. Done depends
  // on sqlRepository, not on whether First succeeded.
  if (h != nullptr && h->sqlRepository != 0) Done_dB3_Entity_EICT(h, entity, name, cls, type, IOId);
  return r;
}

int32_t KV_STDCALL OneOf_dB3_Entity_EIS(EncyclopediaHandle* h, EntityRecord* entity,
                                        const char* name, uint16_t cls, uint8_t* typeMask,
                                        uint16_t IOId) {
  TypeMaskSet set = kvdbio::one_class(cls, typeMask);
  // Type 0 steers choose to the class's mask. A null typeMask or a class outside 1 to 3 ends in
  // -2.
  int32_t r = KVDBIO_FirstEntity(h, entity, name, cls, 0, &set, IOId);
  if (h != nullptr && h->sqlRepository != 0)
    Done_dB3_Entity_EIS(h, entity, name, cls, typeMask, IOId);
  return r;
}

int32_t KV_STDCALL OneOf_dB3_Entity_EIM(EncyclopediaHandle* h, EntityRecord* entity,
                                        const char* name, TypeMaskSet* masks, uint16_t IOId) {
  // Done below goes through the chooser with the same zeros, so masks refused here are refused
  // there too and no Done query runs.
  int32_t r = KVDBIO_FirstEntity(h, entity, name, 0, 0, masks, IOId);
  if (h != nullptr && h->sqlRepository != 0)
    KVDBIO_DoneEntity(h, entity, name, 0, 0, masks, IOId);
  return r;
}

// ---- Entity record forms on the global handle ----

int32_t KV_STDCALL First_dB3_Entity_GICT(EntityRecord* entity, const char* name, uint16_t cls,
                                         uint16_t type, uint16_t IOId) {
  // A null g_global needs no test: choose_entity returns -2 for it, and that value goes through
  // on_global.
  return on_global(KVDBIO_FirstEntity(g_global, entity, name, cls, type, nullptr, IOId));
}
int32_t KV_STDCALL First_dB3_Entity_GIS(EntityRecord* entity, const char* name, uint16_t cls,
                                        uint8_t* typeMask, uint16_t IOId) {
  TypeMaskSet set = kvdbio::one_class(cls, typeMask);
  // For class 1 to 3 with a mask, choose picks the one-class query, the same family that
  // Next_dB3_Entity_GIS continues.
  return on_global(KVDBIO_FirstEntity(g_global, entity, name, cls, 0, &set, IOId));
}
int32_t KV_STDCALL First_dB3_Entity_GIM(EntityRecord* entity, const char* name, TypeMaskSet* masks,
                                        uint16_t IOId) {
  return on_global(KVDBIO_FirstEntity(g_global, entity, name, 0, 0, masks, IOId));
}
int32_t KV_STDCALL Next_dB3_Entity_GICT(EntityRecord* entity, const char* name, uint16_t cls,
                                        uint16_t type, uint16_t IOId) {
  // Goes straight to the query, so the class check in choose is not applied and IoResult is not
  // stored here.
  return on_global(Next_dB3_Entity_EICT(g_global, entity, name, cls, type, IOId));
}
int32_t KV_STDCALL Next_dB3_Entity_GIS(EntityRecord* entity, const char* name, uint16_t cls,
                                       uint8_t* typeMask, uint16_t IOId) {
  return on_global(Next_dB3_Entity_EIS(g_global, entity, name, cls, typeMask, IOId));
}
int32_t KV_STDCALL Next_dB3_Entity_GIM(EntityRecord* entity, const char* name, TypeMaskSet* masks,
                                       uint16_t IOId) {
  return on_global(Next_dB3_Entity_EIM(g_global, entity, name, masks, IOId));
}
int32_t KV_STDCALL Done_dB3_Entity_GICT(EntityRecord* entity, const char* name, uint16_t cls,
                                        uint16_t type, uint16_t IOId) {
  // Returned as the query gives it, without the on_global step that the First and Next forms
  // apply.
  return Done_dB3_Entity_EICT(g_global, entity, name, cls, type, IOId);
}
int32_t KV_STDCALL Done_dB3_Entity_GIS(EntityRecord* entity, const char* name, uint16_t cls,
                                       uint8_t* typeMask, uint16_t IOId) {
  return Done_dB3_Entity_EIS(g_global, entity, name, cls, typeMask, IOId);
}
int32_t KV_STDCALL Done_dB3_Entity_GIM(EntityRecord* entity, const char* name, TypeMaskSet* masks,
                                       uint16_t IOId) {
  return on_global(Done_dB3_Entity_EIM(g_global, entity, name, masks, IOId));
}
int32_t KV_STDCALL OneOf_dB3_Entity_GICT(EntityRecord* entity, const char* name, uint16_t cls,
                                         uint16_t type, uint16_t IOId) {
  // The inner call has already run any Done and returns First's result, so that is what on_global
  // receives.
  return on_global(OneOf_dB3_Entity_EICT(g_global, entity, name, cls, type, IOId));
}
int32_t KV_STDCALL OneOf_dB3_Entity_GIS(EntityRecord* entity, const char* name, uint16_t cls,
                                        uint8_t* typeMask, uint16_t IOId) {
  return on_global(OneOf_dB3_Entity_EIS(g_global, entity, name, cls, typeMask, IOId));
}
int32_t KV_STDCALL OneOf_dB3_Entity_GIM(EntityRecord* entity, const char* name, TypeMaskSet* masks,
                                        uint16_t IOId) {
  // Kept in r because Done_dB3_Entity_GIM passes its own result through on_global. The closing
  // on_global(r) comes after it, so First's result is the last one handed over.
  int32_t r = KVDBIO_FirstEntity(g_global, entity, name, 0, 0, masks, IOId);
  if (g_global != nullptr && g_global->sqlRepository != 0)
    Done_dB3_Entity_GIM(entity, name, masks, IOId);
  return on_global(r);
}

// ---- Older interface ----

int32_t KV_STDCALL Get_First_dB3_Entity(EntityRecord* entity, const char* name, uint8_t* mask1,
                                        uint8_t* mask2, uint8_t* mask3, uint16_t IOId) {
  set_global_ioid(IOId);
  TypeMaskSet set = full_mask(mask1, mask2, mask3);
  return on_global(KVDBIO_FirstEntity(g_global, entity, name, 0, 0, &set, IOId));
}
int32_t KV_STDCALL Get_Next_dB3_Entity(EntityRecord* entity, const char* name, uint8_t* mask1,
                                       uint8_t* mask2, uint8_t* mask3, uint16_t IOId) {
  set_global_ioid(IOId);
  TypeMaskSet set = full_mask(mask1, mask2, mask3);
  // Next_dB3_Entity_GIM already applies on_global, so it is not applied again here.
  return Next_dB3_Entity_GIM(entity, name, &set, IOId);
}
int32_t KV_STDCALL Get_Done_dB3_Entity(EntityRecord* entity, const char* name, uint8_t* mask1,
                                       uint8_t* mask2, uint8_t* mask3, uint16_t IOId) {
  // The masks go over separately because Done_dB3_Entity_E builds the set itself. The IOId is
  // passed on but not recorded on the global handle here.
  return Done_dB3_Entity_E(g_global, entity, name, mask1, mask2, mask3, IOId);
}
int32_t KV_STDCALL Get_OneOf_dB3_Entity(EntityRecord* entity, const char* name, uint8_t* mask1,
                                        uint8_t* mask2, uint8_t* mask3, uint16_t IOId) {
  set_global_ioid(IOId);
  TypeMaskSet set = full_mask(mask1, mask2, mask3);
  // First and Done use the same set, so both calls make the same choice.
  int32_t r = KVDBIO_FirstEntity(g_global, entity, name, 0, 0, &set, IOId);
  if (g_global != nullptr && g_global->sqlRepository != 0)
    KVDBIO_DoneEntity(g_global, entity, name, 0, 0, &set, IOId);
  return on_global(r);
}
int32_t KV_STDCALL GetSpecificEntity(EntityRecord* entity, const char* name, uint8_t* mask1,
                                     uint8_t* mask2, uint8_t* mask3, uint16_t IOId) {
  return Get_First_dB3_Entity(entity, name, mask1, mask2, mask3, IOId);
}
int32_t KV_STDCALL GetNextSpecificEntity(EntityRecord* entity, const char* name, uint8_t* mask1,
                                         uint8_t* mask2, uint8_t* mask3, uint16_t IOId) {
  return Get_Next_dB3_Entity(entity, name, mask1, mask2, mask3, IOId);
}
int32_t KV_STDCALL GetDoneSpecificEntity(EntityRecord* entity, const char* name, uint8_t* mask1,
                                         uint8_t* mask2, uint8_t* mask3, uint16_t IOId) {
  return Get_Done_dB3_Entity(entity, name, mask1, mask2, mask3, IOId);
}
int32_t KV_STDCALL GetSpecificEntityByClass(EntityRecord* entity, const char* name, uint16_t cls,
                                            uint8_t* typeMask, uint16_t IOId) {
  set_global_ioid(IOId);
  TypeMaskSet set = kvdbio::one_class(cls, typeMask);
  return on_global(KVDBIO_FirstEntity(g_global, entity, name, cls, 0, &set, IOId));
}
int32_t KV_STDCALL GetNextSpecificEntityByClass(EntityRecord* entity, const char* name,
                                                uint16_t cls, uint8_t* typeMask, uint16_t IOId) {
  set_global_ioid(IOId);
  TypeMaskSet set = kvdbio::one_class(cls, typeMask);
  // The class reaches this query only through the slot its mask occupies: class 3 fills mask[2]
  // and the other two stay null.
  return on_global(Next_dB3_Entity_EIM(g_global, entity, name, &set, IOId));
}
int32_t KV_STDCALL GetDoneSpecificEntityByClass(EntityRecord* entity, const char* name,
                                                uint16_t cls, uint8_t* typeMask, uint16_t IOId) {
  TypeMaskSet set = kvdbio::one_class(cls, typeMask);
  return Done_dB3_Entity_EIM(g_global, entity, name, &set, IOId);
}

int32_t KV_STDCALL First_dB3_Entity(EncyclopediaHandle* h, char* row, const char* name,
                                    uint8_t* mask1, uint8_t* mask2, uint8_t* mask3,
                                    uint16_t IOId) {
  set_global_ioid(IOId);
  TypeMaskSet set = full_mask(mask1, mask2, mask3);
  // Fills a raw row and bypasses the choosers. The IOId was recorded on the global handle; h is
  // given it only as an argument here.
  return First_dB3_Entity_EEM(h, row, name, &set, IOId);
}
int32_t KV_STDCALL Next_dB3_Entity(EncyclopediaHandle* h, char* row, const char* name,
                                   uint8_t* mask1, uint8_t* mask2, uint8_t* mask3, uint16_t IOId) {
  set_global_ioid(IOId);
  TypeMaskSet set = full_mask(mask1, mask2, mask3);
  return Next_dB3_Entity_EEM(h, row, name, &set, IOId);
}
// The row form has no closing step: the arguments are ignored and the answer is 0 even for a null
// handle.
int32_t KV_STDCALL Done_dB3_Entity(EncyclopediaHandle*, char*, const char*, uint8_t*, uint8_t*,
                                   uint8_t*, uint16_t) {
  return 0;
}
int32_t KV_STDCALL OneOf_dB3_Entity(EncyclopediaHandle* h, char* row, const char* name,
                                    uint8_t* mask1, uint8_t* mask2, uint8_t* mask3,
                                    uint16_t IOId) {
  // No Done call follows, since Done_dB3_Entity does nothing.
  return First_dB3_Entity(h, row, name, mask1, mask2, mask3, IOId);
}
int32_t KV_STDCALL Next_dB3_Entity_E(EncyclopediaHandle* h, EntityRecord* entity, const char* name,
                                     uint8_t* mask1, uint8_t* mask2, uint8_t* mask3,
                                     uint16_t IOId) {
  set_global_ioid(IOId);
  TypeMaskSet set = full_mask(mask1, mask2, mask3);
  // Runs on the caller's handle and returns the result without on_global, unlike
  // Get_Next_dB3_Entity.
  return Next_dB3_Entity_EIM(h, entity, name, &set, IOId);
}
int32_t KV_STDCALL Done_dB3_Entity_E(EncyclopediaHandle* h, EntityRecord* entity, const char* name,
                                     uint8_t* mask1, uint8_t* mask2, uint8_t* mask3,
                                     uint16_t IOId) {
  // Builds the set afresh, so the three masks should still hold what the First call was given.
  TypeMaskSet set = full_mask(mask1, mask2, mask3);
  return Done_dB3_Entity_EIM(h, entity, name, &set, IOId);
}

}  // extern "C"
