// The restrictions argument of OpenSchema: an array of `count` values, EMPTY
// but for the texts given at their positions.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "kvado/ado.h"

namespace kvado_test {

inline kvado::Value restrict_to(const std::vector<std::pair<int, std::string>>& items, int count) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<uint32_t>(count));
  for (const auto& [pos, text] : items) {
    int32_t k = pos;
    kvado::Value v(text);
    SafeArrayPutElement(a, &k, &v);
  }
  return kvado::Value::array(a);
}

}  // namespace kvado_test
