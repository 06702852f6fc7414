// Exports whose code is not written yet. Each fails with -2 (a null text, or
// nothing, where the export returns no number) and stores -2 in the handle's
// IoResult where it is given a handle. Remove a family's line here when its
// code lands.
#include <type_traits>

#include "kvadoio/kvadoio.h"

namespace {

void MarkFailed(EncyclopediaHandle* h) {
  if (h != nullptr) h->IoResult = -2;
}
template <typename T>
void MarkFailed(const T&) {}

template <typename R, typename... Args>
R NotBuilt(Args... args) {
  try {
    (MarkFailed(args), ...);
  } catch (...) {
  }
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return static_cast<R>(-2);
  }
}

}  // namespace

#define KVADOIO_NOT_BUILT(ret, name, params, args) \
  KV_EXTERN_C KV_API ret KV_STDCALL name params { return NotBuilt<ret> args; }

KVADOIO_SESSION_EXPORTS(KVADOIO_NOT_BUILT)
