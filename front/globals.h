// Process-wide state of the front library.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/settings.h"
#include "kvos/types.h"

namespace kvdbio {

// The settings record (null until vKVDBIO_InitGlobal) and the global handle.
extern GlobalSettings* g_settings;
extern EncyclopediaHandle* g_global;
extern HMODULE g_module;
// Network and summit mode, as the application last set them.
extern int32_t g_networkMode;
extern int32_t g_summitMode;

}  // namespace kvdbio
