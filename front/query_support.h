// Steps shared by the entity and relationship routines of a file repository:
// the I/O-log trace line, the call counter, and engine failures reported by
// number.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fileset.h"
#include "globals.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/handle.h"
#include "kvdbio/log_api.h"
#include "kviolib/kviolib.h"
#include "name_index.h"
#include "record_format.h"

namespace kvdbio {

// Bit 1 of the I/O log options traces the entity and relationship calls.
inline bool io_trace_on() {
  return g_settings != nullptr && (g_settings->ioLogOptions & 2u) != 0;
}

// The entry of every traced routine: its line "%s %u %u" (name, a number,
// IOId) when tracing is on, the call counter, and the IOId into the handle.
inline void enter_traced(EncyclopediaHandle* h, const char* name, unsigned value, uint16_t IOId) {
  if (io_trace_on()) IOLogFormatted("%s %u %u", name, value, static_cast<unsigned>(IOId));
  ++g_ioCallCount;
  h->IOId = IOId;
}

// The same with the class-and-type line "%s %u %u %u".
inline void enter_traced(EncyclopediaHandle* h, const char* name, unsigned cls, unsigned type,
                         uint16_t IOId) {
  if (io_trace_on())
    IOLogFormatted("%s %u %u %u", name, cls, type, static_cast<unsigned>(IOId));
  ++g_ioCallCount;
  h->IOId = IOId;
}

// An engine call failed with rc: the reporter reads the code from the global
// handle; what it answers stays in the handle's engine code. Returns -2.
inline int32_t engine_failure(EncyclopediaHandle* h, uint32_t errorNumber, int rc) {
  if (g_global != nullptr) g_global->engineCode = rc;
  h->engineCode = rc;
  int32_t reported = report_error_num(errorNumber);
  h->engineCode = reported;
  if (g_global != nullptr) g_global->engineCode = reported;
  return -2;
}

// A failure found by the caller, not by the engine (engine code 0). Returns -2.
inline int32_t caller_failure(EncyclopediaHandle* h, uint32_t errorNumber) {
  return engine_failure(h, errorNumber, 0);
}

// The entity just read or written through the handle becomes its current
// one: the memo read takes its memo, and its class and type attributes.
inline void note_current_entity(EncyclopediaHandle* h, uint32_t number, const char* row) {
  const auto* r = reinterpret_cast<const EntityFileRecord*>(row);
  h->curEntityRec = number;
  std::memcpy(h->memoRef, r->DESCRIPTN, sizeof(h->memoRef));
  h->lastClass = word_field(r->CLASS, 5);
  h->lastType = word_field(r->TYPE, 5);
}

// Global-handle forms: the result also goes to the global handle's IoResult.
inline int32_t on_global(int32_t r) {
  if (g_global != nullptr) g_global->IoResult = r;
  return r;
}

}  // namespace kvdbio
