// The SQL library's exports: those the front library forwards to, and those
// for the application's other modules.
#pragma once
#include "kvadoio/exports.h"
#include "kvdbio/kv_api.h"

#define KVADOIO_DECLARE(ret, name, params, args) KV_EXTERN_C KV_API ret KV_STDCALL name params;
KVADOIO_ALL_EXPORTS(KVADOIO_DECLARE)
KVADOIO_APPLICATION_EXPORTS(KVADOIO_DECLARE)
#undef KVADOIO_DECLARE
