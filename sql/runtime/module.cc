// Module start-up of the SQL library.
#include "kvdbio/kv_api.h"
