// The routine and trigger texts are not built into the library yet: until
// they are, the schema carries no routines and no triggers.
#include "schema/sqlserver_routines.h"

namespace kvadoio {

int AddSqlServerRoutines(SchemaModel*, uint32_t) { return 0; }

int AddSqlServerTriggers(SchemaModel*, uint32_t) { return 0; }

}  // namespace kvadoio
