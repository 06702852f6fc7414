// Entity queries by name, class and type (EICT), by class and a set of its
// types (EIS), by a type set for each class (EIM), and the lookups by ID and
// by GUID. The server narrows the rows by SQL; the client compares the names
// again, byte for byte or, for EIM on request, without regard to case.
#pragma once
#include <cstdint>
#include <string>

#include "kvdbio/handle.h"
#include "kvdbio/records.h"

namespace kvadoio::store {

enum class NameForm { Eict, BySet, Rerun };

// The name condition of each query form in the handle's dialect; empty for an
// empty name (the re-run form then is empty too).
std::string NameCondition(const EncyclopediaHandle* h, NameForm form, const char* name,
                          const std::string& table, const std::string& from);

bool IsTypeOfClass(const EncyclopediaHandle* h, uint32_t cls, uint32_t type);

// 0 or -2 (no mask, or no type asked for is valid); an empty condition when
// every type of the class is asked for.
int32_t BuildTypeSetCondition(const EncyclopediaHandle* h, uint32_t cls, const uint8_t* mask,
                              std::string& condition, std::string& list, int32_t& count, const char* alias,
                              uint32_t firstType);
// 0 no type selected, 2 one usable class, 1 several.
int32_t BuildClassMaskCondition(const EncyclopediaHandle* h, const TypeMaskSet* masks, std::string& condition,
                                uint32_t& firstClass, std::string& firstList, const char* alias);

}  // namespace kvadoio::store
