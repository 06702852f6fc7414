// The maker's attribute-name table (kvuilib).
#pragma once

namespace kvappcore {
// Numbers 0 to 814 have a name.
constexpr int kSysAttrCount = 815;
}  // namespace kvappcore

extern "C" {
// The name of attribute `number`, or null when the number has none. The text
// lives for the process.
const char* lpSysAttr(int number);
}
