// The result code of a call that reports failure by raising a COM error.
#pragma once
#include <functional>

#include "kvcom/hresult.h"

namespace kvado_test {

inline HRESULT hr_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const kvcom::ComError& e) {
    return e.Error();
  }
  return S_OK;
}

}  // namespace kvado_test
