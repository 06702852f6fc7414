// Exports kept for old callers; they do nothing.
#include "globals.h"
#include "kvdbio/dispatch_api.h"

// Reads none of its arguments, so a null handle or any number is accepted. The constant 0 is also
// what GetNewProjectAndVersionSave hands back.
KV_EXTERN_C KV_API int32_t KV_STDCALL GetNewProjectAndVersionSave_E(EncyclopediaHandle*, uint32_t,
                                                                    uint32_t, uint32_t, uint32_t,
                                                                    uint32_t) {
  return 0;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL GetNewProjectAndVersion(uint32_t, uint32_t, uint32_t,
                                                              uint32_t) {
  return 0;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL GetNewProjectAndVersionSave(uint32_t a, uint32_t b,
                                                                  uint32_t c, uint32_t d,
                                                                  uint32_t e) {
  // g_global is read anew at each call and may be null here, since the _E form does not look at
  // its handle.
  return GetNewProjectAndVersionSave_E(kvdbio::g_global, a, b, c, d, e);
}

// The one export here that answers nonzero, so a caller testing the result sees true.
KV_EXTERN_C KV_API int32_t KV_STDCALL RepoConnected(void) { return 1; }

KV_EXTERN_C KV_API int16_t KV_STDCALL SaveToDb(uint32_t, uint32_t, uint32_t) { return 0; }

KV_EXTERN_C KV_API void KV_STDCALL SetRepoStatusFunc(uint32_t, uint32_t) {}

// Variadic, hence without KV_STDCALL: the caller alone knows how many arguments it passed, so the
// caller has to clear the stack.
KV_EXTERN_C KV_API int32_t WriteLogF(...) { return 0; }

KV_EXTERN_C KV_API int32_t KV_STDCALL GetRepoDataSource(void) { return 0; }

KV_EXTERN_C KV_API int32_t KV_STDCALL GetRepoDataSource_E(EncyclopediaHandle*) { return 0; }

KV_EXTERN_C KV_API int32_t KV_STDCALL iGetRepoDGXFileCount(void) { return 0; }

KV_EXTERN_C KV_API int32_t KV_STDCALL RepoIsTavikMsg(uint32_t) { return 0; }

KV_EXTERN_C KV_API int32_t KV_STDCALL RepoTavikAcceleratorMsg(uint32_t) { return 0; }

KV_EXTERN_C KV_API int32_t KV_STDCALL RepoKvodbLoadFileAs(uint32_t, uint32_t) { return 0; }

KV_EXTERN_C KV_API int32_t KV_STDCALL RepoKvodbUnLoadFile(uint32_t) { return 0; }

KV_EXTERN_C KV_API int32_t KV_STDCALL CreateNewProjVer(uint32_t, uint32_t, uint32_t) { return 0; }
