// Handle helpers for the front library's own code.
#pragma once
#include "kvdbio/handle.h"

namespace kvdbio {

// A zeroed handle in fixed global memory, or null; FreeHandle releases one
// (null is ignored).
EncyclopediaHandle* AllocHandle();
void FreeHandle(EncyclopediaHandle* h);

// Stores the name index's key expression as the record engine reports it: at
// most kKeyExpressionMax characters and a terminator, so IOId stays intact.
void StoreKeyExpression(EncyclopediaHandle* handle, const char* text);

}  // namespace kvdbio
