// The file set of a file repository: creating, opening (nested per handle) and
// closing the ENTITY and RELATN record sets, the memo work buffer, the final
// close, and the reporting of record-engine failures and message boxes.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"
#include "kvos/types.h"

// Size of a handle's memo work buffer.
constexpr int kMemoBufferSize = 32766;

KV_EXTERN_C {
KV_API int32_t KV_STDCALL Create_dB3_Databases(const char* folder, uint32_t a, uint32_t b,
                                               uint16_t IOId);
KV_API int32_t KV_STDCALL Create_dB3_Set(const char* folder, const char* entityBase,
                                         const char* relationBase, uint32_t unused,
                                         uint32_t dataFiles, uint16_t IOId);

KV_API int32_t KV_STDCALL Open_dB3_Databases_E(const char* path, EncyclopediaHandle* h,
                                               int32_t lockValue, int32_t openId, uint16_t IOId);
KV_API int32_t KV_STDCALL Open_dB3_Databases(const char* path, int32_t lockValue, int32_t openId,
                                             uint16_t IOId);
KV_API int32_t KV_STDCALL OpenCacheDatabase(const char* path, int32_t lockValue, int32_t openId,
                                            uint16_t IOId);
KV_API int32_t KV_STDCALL Open_dB3_Encyclopedia(const char* path, const char* entityBase,
                                                const char* relationBase, EncyclopediaHandle* h,
                                                uint32_t dataFiles, uint16_t IOId);
// keyExpression receives at most kKeyExpressionMax characters and a terminator.
KV_API int32_t KV_STDCALL Open_dB3_Set(const char* path, const char* entityBase,
                                       const char* relationBase, uint32_t* entityDbf,
                                       uint32_t* entityDbt, uint32_t* nameIndex,
                                       uint32_t* entityIdIndex, uint32_t* relationDbf,
                                       uint32_t* relationIndex, uint32_t* keyHasClass,
                                       char* keyExpression, uint32_t dataFiles, uint16_t IOId);

KV_API int32_t KV_STDCALL Close_dB3_Databases_E(EncyclopediaHandle* h, uint16_t IOId);
KV_API int32_t KV_STDCALL Close_dB3_Databases(uint16_t IOId);
KV_API int32_t KV_STDCALL Close_dB3_Encyclopedia(const char* entityBase, const char* relationBase,
                                                 EncyclopediaHandle* h, uint32_t dataFiles,
                                                 uint16_t IOId);
KV_API int32_t KV_STDCALL Close_dB3_Set(const char* entityBase, const char* relationBase,
                                        uint32_t entityDbf, uint32_t entityDbt, uint32_t nameIndex,
                                        uint32_t entityIdIndex, uint32_t relationDbf,
                                        uint32_t relationIndex, uint32_t dataFiles,
                                        uint16_t IOId);
KV_API void KV_STDCALL KVDBIO_FinalCloseEncy(EncyclopediaHandle* h, uint16_t IOId);

KV_API int32_t KV_STDCALL Alloc_dB3_Memo_E(EncyclopediaHandle* h);
KV_API int32_t KV_STDCALL Alloc_dB3_Memo(void);
KV_API int32_t KV_STDCALL DeAlloc_dB3_Memo_E(EncyclopediaHandle* h);
KV_API int32_t KV_STDCALL DeAlloc_dB3_Memo(void);
KV_API void KV_STDCALL ObtainClassAndIndexExpression(void);

// Reports a failure under its error number, by the global handle's engine
// code; returns the value the caller stores as the engine code.
KV_API int32_t KV_STDCALL report_error_num(uint32_t errorNumber);
KV_API int32_t KV_STDCALL report_error_num_ex(uint32_t errorNumber, int32_t engineCode);
KV_API int32_t KV_STDCALL get_error_num(void);

KV_API int32_t KV_STDCALL iEncyMessageBoxId(HWND owner, uint32_t stringId, UINT flags);
KV_API int32_t KV_STDCALL iEncyMessageBox(HWND owner, const char* text, UINT flags);
}
