// Process-wide state of the file set shared with the entity and relationship code.
#pragma once
#include <cstdint>

namespace kvdbio {

// Calls of the entity and relationship routines since the last record set was
// opened (both modes increment it); shown in the close line of the I/O log.
extern uint32_t g_ioCallCount;
// Tick count when the last record set was opened.
extern uint32_t g_setOpenTick;

}  // namespace kvdbio
