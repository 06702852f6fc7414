// Inner pieces of the reorganisation, for its tests.
#pragma once
#include <cstddef>

#include "kvos/types.h"

namespace kvdbio {

// The rename of the swap (MoveFileA); a test may replace it to make a rename fail.
extern BOOL (*g_reorgMoveFile)(const char* from, const char* to);

// Cuts the start of a memo that did not fit the buffer (at most 32,765
// characters) after its last complete line, never inside a property name:
// after the last CR LF that follows the last "]]]" (then one more CR LF), or
// right after that "]]]" (then CR LF CR LF); empty without a "]]]". The
// result is at most 32,765 characters.
void cut_long_memo(char* text);

}  // namespace kvdbio
