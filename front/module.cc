// Module start-up of the front library.
#include "kvdbio/kv_api.h"
