// Export markers shared by both libraries. Everything else is hidden.
#pragma once

#if defined(KV_BUILDING_LIBRARY)
#define KV_API __attribute__((visibility("default")))
#else
#define KV_API
#endif

// The exports keep the callee-cleans convention of the 32-bit original; on
// x86-64 there is only one convention, so the marker is empty.
#if defined(__i386__)
#define KV_STDCALL __attribute__((stdcall))
#else
#define KV_STDCALL
#endif

#ifdef __cplusplus
#define KV_EXTERN_C extern "C"
#else
#define KV_EXTERN_C
#endif
