// Fields of packed records are read by value: a reference to one may be misaligned.
#pragma once

namespace kvtest {
template <typename T>
T V(T value) {
  return value;
}
}  // namespace kvtest
