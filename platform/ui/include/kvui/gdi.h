// The one drawing call the libraries make: measuring a text on a device
// context. There is no display here; a measurer that a test (or the
// application) installs does the measuring, and the default one gives every
// byte a fixed cell of 8 by 16.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "kvos/types.h"

using HDC = void*;
using LONG = int32_t;

struct SIZE {
  LONG cx;
  LONG cy;
};

extern "C" {
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size);
}

namespace kvui {
// Receives the bytes to measure (exactly count of them). Null restores the default.
using TextMeasurer = std::function<SIZE(HDC, const std::string&)>;
void set_text_measurer(TextMeasurer measurer);
}  // namespace kvui
