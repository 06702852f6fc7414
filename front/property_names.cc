#include "property_names.h"

#include "kvappcore/kvuilib.h"

// One table serves both libraries: the application core's attribute names.
const char* lpPropertyName(int number) { return lpSysAttr(number); }
