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
// Memory handle of the settings record, and whether vKVDBIO_InitGlobal ran.
extern HGLOBAL g_settingsMem;
extern bool g_initialised;
// Entries of the class-3 type mask (set at load).
extern int32_t g_class3MaskSize;

// The unload work: releases the settings record when vKVDBIO_InitGlobal ran.
void ReleaseGlobals();

}  // namespace kvdbio
