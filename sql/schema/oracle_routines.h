// The stored code of an Oracle encyclopedia: the workspace sequence, the
// object types the table functions return, the routines built in from the
// routine text files, and the link-counter triggers on RELATIONSHIP. Each
// builder gives 0, or -1 when an exception was caught (what it appended stays).
#pragma once
#include <cstdint>

#include "schema/schema_model.h"

namespace kvadoio {

int AddOracleWorkspaceSequence(SchemaModel* schema, uint32_t flags);
int AddOracleWorkspaceTypes(SchemaModel* schema, uint32_t flags);
int AddOracleRoutines(SchemaModel* schema, uint32_t flags);
int AddOracleTriggers(SchemaModel* schema, uint32_t flags);

}  // namespace kvadoio
