// The SQL library's exports that the front library forwards to.
#pragma once
#include "kvadoio/exports.h"
#include "kvdbio/kv_api.h"

#define KVADOIO_DECLARE(ret, name, params, args) KV_EXTERN_C KV_API ret KV_STDCALL name params;
KVADOIO_ALL_EXPORTS(KVADOIO_DECLARE)
KVADOIO_APPLICATION_EXPORTS(KVADOIO_DECLARE)
#undef KVADOIO_DECLARE
