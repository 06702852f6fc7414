// Memo texts: an entity's properties as "[[[" name "]]]" CR LF value CR LF
// entries (the format is kvdesign's, see kvappcore/kvdesign.h). These read and
// write one property by its number.
#pragma once
#include <cstddef>

namespace kvdbio {

// The memo buffer of a handle, and the longest text it takes.
constexpr size_t kMemoBufferSize = 32766;
constexpr int kMemoTextLimit = 32765;

// The value of property `number` into out (cut to size - 1); false when the
// property is missing, empty or the number has no name.
bool GetMemoProperty(const char* memo, int number, char* out, int size);
// Adds or replaces property `number` in a memo buffer of kMemoBufferSize
// bytes; false (memo unchanged) when the text would pass kMemoTextLimit.
bool SetMemoProperty(char* memo, int number, const char* value);
// Removes every entry of property `number`; false when there was none.
bool DeleteMemoProperty(char* memo, int number);

}  // namespace kvdbio
