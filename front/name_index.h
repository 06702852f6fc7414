// The walk of an entity name index, for the queries. Keys come out as a
// class-keyed index (ENTITYT) holds them: CLASS (5) + TYPE (5) + NAME (80).
// An older name-only index (ENTITYN) holds the name alone, in name order, so
// there the walk passes over the rows of other classes and types and takes
// the class and type of each key from its record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kvdbio/handle.h"

namespace kvdbio {

// The first key of (cls, type) at or after the first len bytes of text, into
// found (room for KVIO_MAX_KEY_LENGTH + 1) with its record number. A
// class-keyed index gives the first key at or after that place, of any class
// and type; a name-only index the first of that class and type whose name
// begins with the first boundLen bytes of bound. Returns 0, -1 when no such
// key follows, or an engine failure reported as errorNumber.
int32_t seek_name_key(EncyclopediaHandle* h, uint16_t cls, uint16_t type, const char* text,
                      size_t len, const char* bound, size_t boundLen, uint32_t errorNumber,
                      char* found, uint32_t* number);
// The key after the current one: of any class and type in a class-keyed
// index, of (cls, type) whose name begins with bound in a name-only one.
// Returns 0, -4 when none follows, or an engine failure reported as errorNumber.
int32_t next_name_key(EncyclopediaHandle* h, uint16_t cls, uint16_t type, const char* bound,
                      size_t boundLen, uint32_t errorNumber, char* found, uint32_t* number);
// The current key. Returns 0 or an engine failure reported as errorNumber.
int32_t current_name_key(EncyclopediaHandle* h, uint32_t errorNumber, char* found,
                         uint32_t* number);

}  // namespace kvdbio
