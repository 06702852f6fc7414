// Logs and error reports of the front library: the general log, the
// encyclopedia log (with the network, lock and error lines), IO.log, the
// out-of-memory report and the file-error reports.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"

KV_EXTERN_C {
// Appends one dated line to the file; 1 written, 0 not. countFlag 1 uses the
// line with the failed-writes column and keeps that count.
KV_API int32_t KV_STDCALL WriteLogEntryInner(const char* path, const char* text, int32_t countFlag);
KV_API int32_t KV_STDCALL WriteEncyLogEntryInner(EncyclopediaHandle* h, const char* fileName,
                                                 const char* text, int32_t countFlag);
KV_API void KV_STDCALL WriteLog(const char* text);
KV_API void KV_STDCALL WriteEncycLog(const char* text);
KV_API void KV_STDCALL ErrorLog(const char* text);
KV_API int32_t KV_STDCALL NetworkLog(const char* text);
// Caller cleans the stack (variable arguments).
KV_API void LockLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
KV_API int32_t KV_STDCALL IOLog(const char* text);
KV_API void IOLogFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
KV_API int32_t KV_STDCALL WriteIOLogEntryInner(const char* path, const char* text);
KV_API int32_t KV_STDCALL CloseIOLog(void);
KV_API int32_t KV_STDCALL KVDBIO_GetDeltaServerTime(EncyclopediaHandle* h, uint32_t argument);

KV_API int32_t KV_STDCALL OutofMemoryGlobal(int32_t code);
KV_API int32_t KV_STDCALL FileErrorSelectiveReporting(const char* fileName, uint32_t messageId,
                                                      int32_t toLogs, int32_t toBox,
                                                      int32_t toScreen);
KV_API int32_t KV_STDCALL FileError(const char* fileName, uint32_t messageId);
KV_API int32_t KV_STDCALL FileErrorWithText(const char* fileName, uint32_t messageId);
}
