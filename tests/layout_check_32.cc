// Compiled for a 32-bit target only, to check the shared records.
#include "kvdbio/layout_check.h"
