// The GUID index key, for the entity writers and the lookups.
#pragma once
#include "record_format.h"

namespace kvdbio {
// The GUID text (its first 64 characters) blank-padded to the 64-character key.
void pad_guid_key(const char* guid, char out[kGuidKeyLength + 1]);
}  // namespace kvdbio
