// Entity queries: cursors over the entities by class, type and name prefix,
// by type masks and by ID, in the First / Next / OneOf / Done pattern.
//
// Names: Op + "_dB3_Entity_" + H F K. H: E = handle argument, G = the global
// handle. F: E = the 148-byte ENTITY file record (file repository only),
// I = an EntityRecord (both modes). K: CT = class, type and name prefix;
// S = one class and its TypeMask; M = a TypeMaskSet.
//
// Results: 0 a row, -1 none, -4 end of the range of a Next, -2 failure. A
// file-repository handle runs one entity query at a time: Next continues from
// the name index's current position.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"
#include "kvdbio/records.h"

// Functions with C linkage cannot be overloaded, so each combination of handle, record form and
// search key needs its own name here: First_dB3_Entity_GIS is First on the global handle, filling
// an EntityRecord, for one class and its TypeMask. Within a form, First, Next, Done and OneOf take
// the same argument list, so a caller hands the name and the class, type or masks over again at
// each step. The file record forms take the row as a plain char pointer, so the compiler cannot
// catch a buffer that is too short. Case-ignoring variants exist just for First and Next, in the
// EIM form and the choosers.
KV_EXTERN_C {

// File record forms (row: at least 148 bytes).
KV_API int32_t KV_STDCALL First_dB3_Entity_EECT(EncyclopediaHandle* h, char* row, const char* name,
                                                uint16_t cls, uint16_t type, uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Entity_EECT(EncyclopediaHandle* h, char* row, const char* name,
                                               uint16_t cls, uint16_t type, uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Entity_EECT(EncyclopediaHandle* h, char* row, const char* name,
                                               uint16_t cls, uint16_t type, uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Entity_EECT(EncyclopediaHandle* h, char* row, const char* name,
                                                uint16_t cls, uint16_t type, uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Entity_EES(EncyclopediaHandle* h, char* row, const char* name,
                                               uint16_t cls, uint8_t* typeMask, uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Entity_EES(EncyclopediaHandle* h, char* row, const char* name,
                                              uint16_t cls, uint8_t* typeMask, uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Entity_EES(EncyclopediaHandle* h, char* row, const char* name,
                                              uint16_t cls, uint8_t* typeMask, uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Entity_EES(EncyclopediaHandle* h, char* row, const char* name,
                                               uint16_t cls, uint8_t* typeMask, uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Entity_EEM(EncyclopediaHandle* h, char* row, const char* name,
                                               TypeMaskSet* masks, uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Entity_EEM(EncyclopediaHandle* h, char* row, const char* name,
                                              TypeMaskSet* masks, uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Entity_EEM(EncyclopediaHandle* h, char* row, const char* name,
                                              TypeMaskSet* masks, uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Entity_EEM(EncyclopediaHandle* h, char* row, const char* name,
                                               TypeMaskSet* masks, uint16_t IOId);

// Entity record forms.
KV_API int32_t KV_STDCALL First_dB3_Entity_EICT(EncyclopediaHandle* h, EntityRecord* entity,
                                                const char* name, uint16_t cls, uint16_t type,
                                                uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Entity_EICT(EncyclopediaHandle* h, EntityRecord* entity,
                                               const char* name, uint16_t cls, uint16_t type,
                                               uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Entity_EICT(EncyclopediaHandle* h, EntityRecord* entity,
                                               const char* name, uint16_t cls, uint16_t type,
                                               uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Entity_EICT(EncyclopediaHandle* h, EntityRecord* entity,
                                                const char* name, uint16_t cls, uint16_t type,
                                                uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Entity_EIS(EncyclopediaHandle* h, EntityRecord* entity,
                                               const char* name, uint16_t cls, uint8_t* typeMask,
                                               uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Entity_EIS(EncyclopediaHandle* h, EntityRecord* entity,
                                              const char* name, uint16_t cls, uint8_t* typeMask,
                                              uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Entity_EIS(EncyclopediaHandle* h, EntityRecord* entity,
                                              const char* name, uint16_t cls, uint8_t* typeMask,
                                              uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Entity_EIS(EncyclopediaHandle* h, EntityRecord* entity,
                                               const char* name, uint16_t cls, uint8_t* typeMask,
                                               uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Entity_EIM(EncyclopediaHandle* h, EntityRecord* entity,
                                               const char* name, TypeMaskSet* masks,
                                               uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Entity_EIM_IgnoreCase(EncyclopediaHandle* h,
                                                          EntityRecord* entity, const char* name,
                                                          TypeMaskSet* masks, uint16_t IOId,
                                                          uint32_t ignoreCase);
KV_API int32_t KV_STDCALL Next_dB3_Entity_EIM(EncyclopediaHandle* h, EntityRecord* entity,
                                              const char* name, TypeMaskSet* masks,
                                              uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Entity_EIM_IgnoreCase(EncyclopediaHandle* h,
                                                         EntityRecord* entity, const char* name,
                                                         TypeMaskSet* masks, uint16_t IOId,
                                                         uint32_t ignoreCase);
KV_API int32_t KV_STDCALL Done_dB3_Entity_EIM(EncyclopediaHandle* h, EntityRecord* entity,
                                              const char* name, TypeMaskSet* masks,
                                              uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Entity_EIM(EncyclopediaHandle* h, EntityRecord* entity,
                                               const char* name, TypeMaskSet* masks,
                                               uint16_t IOId);

// The same on the global handle; the result also goes to its IoResult.
KV_API int32_t KV_STDCALL First_dB3_Entity_GECT(char* row, const char* name, uint16_t cls,
                                                uint16_t type, uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Entity_GECT(char* row, const char* name, uint16_t cls,
                                               uint16_t type, uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Entity_GECT(char* row, const char* name, uint16_t cls,
                                               uint16_t type, uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Entity_GECT(char* row, const char* name, uint16_t cls,
                                                uint16_t type, uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Entity_GES(char* row, const char* name, uint16_t cls,
                                               uint8_t* typeMask, uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Entity_GES(char* row, const char* name, uint16_t cls,
                                              uint8_t* typeMask, uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Entity_GES(char* row, const char* name, uint16_t cls,
                                              uint8_t* typeMask, uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Entity_GES(char* row, const char* name, uint16_t cls,
                                               uint8_t* typeMask, uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Entity_GEM(char* row, const char* name, TypeMaskSet* masks,
                                               uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Entity_GEM(char* row, const char* name, TypeMaskSet* masks,
                                              uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Entity_GEM(char* row, const char* name, TypeMaskSet* masks,
                                              uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Entity_GEM(char* row, const char* name, TypeMaskSet* masks,
                                               uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Entity_GICT(EntityRecord* entity, const char* name,
                                                uint16_t cls, uint16_t type, uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Entity_GICT(EntityRecord* entity, const char* name,
                                               uint16_t cls, uint16_t type, uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Entity_GICT(EntityRecord* entity, const char* name,
                                               uint16_t cls, uint16_t type, uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Entity_GICT(EntityRecord* entity, const char* name,
                                                uint16_t cls, uint16_t type, uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Entity_GIS(EntityRecord* entity, const char* name,
                                               uint16_t cls, uint8_t* typeMask, uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Entity_GIS(EntityRecord* entity, const char* name,
                                              uint16_t cls, uint8_t* typeMask, uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Entity_GIS(EntityRecord* entity, const char* name,
                                              uint16_t cls, uint8_t* typeMask, uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Entity_GIS(EntityRecord* entity, const char* name,
                                               uint16_t cls, uint8_t* typeMask, uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Entity_GIM(EntityRecord* entity, const char* name,
                                               TypeMaskSet* masks, uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Entity_GIM(EntityRecord* entity, const char* name,
                                              TypeMaskSet* masks, uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Entity_GIM(EntityRecord* entity, const char* name,
                                              TypeMaskSet* masks, uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Entity_GIM(EntityRecord* entity, const char* name,
                                               TypeMaskSet* masks, uint16_t IOId);

// Choosers: class and type both nonzero search by class and type; a class with
// type 0 searches that class's mask of the set; otherwise every class of the
// set that has a mask. Classes above 3, or no usable mask: -2.
KV_API int32_t KV_STDCALL KVDBIO_FirstEntity(EncyclopediaHandle* h, EntityRecord* entity,
                                             const char* name, uint16_t cls, uint16_t type,
                                             TypeMaskSet* masks, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_FirstEntity_IgnoreCase(EncyclopediaHandle* h,
                                                        EntityRecord* entity, const char* name,
                                                        uint16_t cls, uint16_t type,
                                                        TypeMaskSet* masks, uint16_t IOId,
                                                        uint32_t ignoreCase);
KV_API int32_t KV_STDCALL KVDBIO_NextEntity(EncyclopediaHandle* h, EntityRecord* entity,
                                            const char* name, uint16_t cls, uint16_t type,
                                            TypeMaskSet* masks, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_NextEntity_IgnoreCase(EncyclopediaHandle* h, EntityRecord* entity,
                                                       const char* name, uint16_t cls,
                                                       uint16_t type, TypeMaskSet* masks,
                                                       uint16_t IOId, uint32_t ignoreCase);
KV_API int32_t KV_STDCALL KVDBIO_DoneEntity(EncyclopediaHandle* h, EntityRecord* entity,
                                            const char* name, uint16_t cls, uint16_t type,
                                            TypeMaskSet* masks, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_OneOfEntity(EncyclopediaHandle* h, EntityRecord* entity,
                                             const char* name, uint16_t cls, uint16_t type,
                                             TypeMaskSet* masks, uint16_t IOId);
KV_API int32_t KV_STDCALL GetSpecEntity(EncyclopediaHandle* h, EntityRecord* entity,
                                        const char* name, TypeMaskSet* masks, uint16_t IOId);
// Keeps in the mask only the types of the class that have at least one entity.
KV_API int32_t KV_STDCALL KVDBIO_SetEntityTypeMask(EncyclopediaHandle* h, uint16_t cls,
                                                   uint8_t* typeMask, uint16_t IOId);

// Lookups by ID: 0 found, -1 no such entity.
KV_API int32_t KV_STDCALL dB3_Entity_Via_Id_EE(EncyclopediaHandle* h, char* row, uint32_t id,
                                               uint16_t IOId);
KV_API int32_t KV_STDCALL dB3_Entity_Via_Id_GE(char* row, uint32_t id, uint16_t IOId);
KV_API int32_t KV_STDCALL dB3_Entity_Via_Id_GI(EntityRecord* entity, uint32_t id, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_FirstEntityByID(EncyclopediaHandle* h, EntityRecord* entity,
                                                 uint32_t id, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_DoneEntityByID(EncyclopediaHandle* h, EntityRecord* entity,
                                                uint32_t id, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_OneOfEntityByID(EncyclopediaHandle* h, EntityRecord* entity,
                                                 uint32_t id, uint16_t IOId);

// Older interface. "Three masks" are the TypeMask pointers of classes 1 to 3;
// a null or all-zero mask leaves its class out.
KV_API int32_t KV_STDCALL Get_First_dB3_Entity(EntityRecord* entity, const char* name,
                                               uint8_t* mask1, uint8_t* mask2, uint8_t* mask3,
                                               uint16_t IOId);
KV_API int32_t KV_STDCALL Get_Next_dB3_Entity(EntityRecord* entity, const char* name,
                                              uint8_t* mask1, uint8_t* mask2, uint8_t* mask3,
                                              uint16_t IOId);
KV_API int32_t KV_STDCALL Get_Done_dB3_Entity(EntityRecord* entity, const char* name,
                                              uint8_t* mask1, uint8_t* mask2, uint8_t* mask3,
                                              uint16_t IOId);
KV_API int32_t KV_STDCALL Get_OneOf_dB3_Entity(EntityRecord* entity, const char* name,
                                               uint8_t* mask1, uint8_t* mask2, uint8_t* mask3,
                                               uint16_t IOId);
KV_API int32_t KV_STDCALL GetSpecificEntity(EntityRecord* entity, const char* name,
                                            uint8_t* mask1, uint8_t* mask2, uint8_t* mask3,
                                            uint16_t IOId);
KV_API int32_t KV_STDCALL GetNextSpecificEntity(EntityRecord* entity, const char* name,
                                                uint8_t* mask1, uint8_t* mask2, uint8_t* mask3,
                                                uint16_t IOId);
KV_API int32_t KV_STDCALL GetDoneSpecificEntity(EntityRecord* entity, const char* name,
                                                uint8_t* mask1, uint8_t* mask2, uint8_t* mask3,
                                                uint16_t IOId);
KV_API int32_t KV_STDCALL GetSpecificEntityByClass(EntityRecord* entity, const char* name,
                                                   uint16_t cls, uint8_t* typeMask, uint16_t IOId);
KV_API int32_t KV_STDCALL GetNextSpecificEntityByClass(EntityRecord* entity, const char* name,
                                                       uint16_t cls, uint8_t* typeMask,
                                                       uint16_t IOId);
KV_API int32_t KV_STDCALL GetDoneSpecificEntityByClass(EntityRecord* entity, const char* name,
                                                       uint16_t cls, uint8_t* typeMask,
                                                       uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Entity(EncyclopediaHandle* h, char* row, const char* name,
                                           uint8_t* mask1, uint8_t* mask2, uint8_t* mask3,
                                           uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Entity(EncyclopediaHandle* h, char* row, const char* name,
                                          uint8_t* mask1, uint8_t* mask2, uint8_t* mask3,
                                          uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Entity(EncyclopediaHandle* h, char* row, const char* name,
                                          uint8_t* mask1, uint8_t* mask2, uint8_t* mask3,
                                          uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Entity(EncyclopediaHandle* h, char* row, const char* name,
                                           uint8_t* mask1, uint8_t* mask2, uint8_t* mask3,
                                           uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Entity_E(EncyclopediaHandle* h, EntityRecord* entity,
                                            const char* name, uint8_t* mask1, uint8_t* mask2,
                                            uint8_t* mask3, uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Entity_E(EncyclopediaHandle* h, EntityRecord* entity,
                                            const char* name, uint8_t* mask1, uint8_t* mask2,
                                            uint8_t* mask3, uint16_t IOId);
KV_API int32_t KV_STDCALL Get_dB3_Entity_Via_Id(EntityRecord* entity, uint32_t id, uint16_t IOId);
}
