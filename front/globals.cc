/*
 * Defines the library's shared state, which starts out null, zero or false.
 */
#include "globals.h"

namespace kvdbio {
GlobalSettings* g_settings = nullptr;
EncyclopediaHandle* g_global = nullptr;
HMODULE g_module = nullptr;
int32_t g_networkMode = 0;
int32_t g_summitMode = 0;
HGLOBAL g_settingsMem = nullptr;
bool g_initialised = false;
int32_t g_class3MaskSize = 0;
}  // namespace kvdbio
