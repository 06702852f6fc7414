// Control-block helpers shared inside the SQL library.
#pragma once
#include "kvadoio/control_block.h"

namespace kvadoio {

// The process-wide user id and title that KVADOIO_SetGlobals keeps.
const char* ProcessUserId();
const char* ProcessAppTitle();

// Copies at most 7 characters of the user id and 29 of the title into the
// block and drops its permission trees of categories 0 to 4; a null block is
// ignored.
void SetControlBlockUser(ControlBlock* cb, const char* userId, const char* title);

// Frees the permission trees of categories 0 to 4.
void FreePermissionTrees(ControlBlock* cb);

// Destroys and frees the column catalogue; null is ignored.
void DestroyColumnCatalog(ControlBlock* cb);

}  // namespace kvadoio
