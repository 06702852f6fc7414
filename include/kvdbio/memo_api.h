// Tracked memo buffers. The application obtains its memo buffers here, so
// that copies into unknown buffers, double frees and leaks are reported in
// quality-assurance runs. The list head lives in the application core
// (AddressOflpMemoListHead); the nodes are made and removed here.
#pragma once
#include <cstdint>

#include "kvdbio/kv_api.h"

// One node per tracked buffer, kept sorted by buffer address, ascending.
#pragma pack(push, 1)
struct MemoNode {
  MemoNode* next;     // null at the end
  char* file;         // copy of the caller's source-file name
  int32_t line;       // the caller's source line
  uint32_t capacity;  // the buffer holds capacity + 1 bytes
  char* buffer;
};
#pragma pack(pop)

KV_EXTERN_C {

// A listed buffer of capacity + 1 bytes, first byte NUL; null when any
// allocation fails (nothing is left behind).
KV_API char* KV_STDCALL KVDBIO_MemoAlloc(uint32_t capacity, const char* file, int32_t line);
// Frees a listed buffer and sets *buffer to null; a null or unlisted buffer is
// reported and not freed.
KV_API void KV_STDCALL KVDBIO_MemoFree(char** buffer, const char* file, int32_t line);
// Copies the source text into a listed destination, bounded by its capacity.
// Length + 1 when copied whole; the destination's address when cut; 0 when
// either buffer is not listed. A destination that is not listed has no known
// size: nothing is copied into it.
KV_API intptr_t KV_STDCALL KVDBIO_MemoCopy(char* destination, const char* source, const char* file,
                                           int32_t line);
// KVDBIO_MemoAlloc into *out, then KVDBIO_MemoCopy into it; the new buffer or null.
KV_API char* KV_STDCALL KVDBIO_MemoCopyAlloc(uint32_t capacity, char** out, const char* source,
                                             const char* file, int32_t line);
// Empties the text in any case; nonzero when the buffer is listed.
KV_API int32_t KV_STDCALL KVDBIO_MemoClear(char* buffer, const char* file, int32_t line);
// 1 when the text is empty (a null buffer counts as empty); an unlisted buffer
// is reported.
KV_API int32_t KV_STDCALL KVDBIO_MemoIsEmpty(const char* buffer, const char* file, int32_t line);
// 1 when the buffer is listed; never reports.
KV_API int32_t KV_STDCALL KVDBIO_MemoIsValid(const char* buffer, const char* file, int32_t line);
// 1 when no buffer is listed; otherwise reports the unfreed buffers, frees
// them all and returns 0. The arguments are not used.
KV_API int32_t KV_STDCALL KVDBIO_MemosAllFreed(const char* file, int32_t line);
}
