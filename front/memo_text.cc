/*
 * Turns a property number into its name, then has the attribute routines read, add or delete that
 * entry in the memo text; a number without a name gives false.
 */
#include "memo_text.h"

#include "kvappcore/kvdesign.h"
#include "property_names.h"

namespace kvdbio {

bool GetMemoProperty(const char* memo, int number, char* out, int size) {
  // Cleared first, so an unnamed number still leaves an empty string.
  if (out != nullptr && size > 0) out[0] = '\0';
  const char* name = lpPropertyName(number);
  return name != nullptr && GetAttributeValue(memo, name, out, size) != 0;
}

bool SetMemoProperty(char* memo, int number, const char* value) {
  const char* name = lpPropertyName(number);
  return name != nullptr && bAddAttribute(memo, name, value, kMemoTextLimit) != 0;
}

bool DeleteMemoProperty(char* memo, int number) {
  const char* name = lpPropertyName(number);
  return name != nullptr && bDelAttribute(memo, name) != 0;
}

}  // namespace kvdbio
