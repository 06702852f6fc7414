// Every export of the SQL library that the front library calls, as X-macro
// lists, one list per family. Each entry is
//   X(result type, name, (parameter list), (argument names))
// kvadoio.h declares them from these lists; the stubs of exports not built
// yet and the test recorder are generated from the same lists, so a
// signature lives in one place only.
#pragma once
#include <cstdint>

#include "kvadoio/control_block.h"
#include "kvdbio/handle.h"

// Control block and the process-wide user and title.
#define KVADOIO_CONTROL_BLOCK_EXPORTS(X)                                                     \
  X(int32_t, KVADOIO_MallocControlBlock, (ControlBlock * *out), (out))                       \
  X(void, KVADOIO_FreeControlBlock, (ControlBlock * *block), (block))                        \
  X(void, KVADOIO_SetGlobals, (EncyclopediaHandle * h, const char* userId, const char* title), \
    (h, userId, title))

// Selecting, opening and closing a SQL encyclopedia.
#define KVADOIO_SESSION_EXPORTS(X)                                                            \
  X(int32_t, ADOSetEncyclopedia,                                                              \
    (EncyclopediaHandle * h, const char* sqlPath, uint8_t* typeTable3, uint8_t* typeTable1,   \
     uint32_t modeWord, uint32_t passedOn),                                                   \
    (h, sqlPath, typeTable3, typeTable1, modeWord, passedOn))

#define KVADOIO_ALL_EXPORTS(X) \
  KVADOIO_CONTROL_BLOCK_EXPORTS(X) \
  KVADOIO_SESSION_EXPORTS(X)
