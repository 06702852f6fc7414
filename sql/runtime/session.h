// Selecting, connecting, opening and closing a SQL encyclopedia.
//
// Connecting opens the main, identity-and-log and reader connections, and on
// Oracle the lock connection, each with ADOTimeOut as its command and
// connection time-out and the cursor location of CursorLocationFor; every
// Oracle connection makes the encyclopedia's schema current.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"

namespace kvadoio {

// 3 client-side or 2 server-side, as the handle asks for its store type.
long CursorLocationFor(const EncyclopediaHandle* h);

// 0 connected, -2 not (everything opened so far is closed again).
int32_t ConnectEncyclopedia(EncyclopediaHandle* h, uint16_t IOId);
void LoadSessionSettings(EncyclopediaHandle* h, uint16_t IOId);
void SetLowDeadlockPriority(EncyclopediaHandle* h, uint16_t IOId);
// The six table names, or with workspaces the views the server names for the
// current workspace; 0 or -2, also in IoResult.
int32_t ResolveTableNames(EncyclopediaHandle* h, uint16_t IOId);
int32_t ResolveTableNamesFor(EncyclopediaHandle* h, uint16_t IOId, bool workspaces);
void ReadConnectionSessionIds(EncyclopediaHandle* h);

}  // namespace kvadoio
