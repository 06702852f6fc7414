// The tables of a SQL Server encyclopedia, in every variant, with the stored
// routines and triggers hung on them.
#pragma once
#include <cstdint>

#include "schema/schema_model.h"
#include "schema/table_spec.h"

namespace kvadoio {

// Sets *result to 0, builds the model for the flags (kSchemaOptimised,
// kSchemaWorkspaces; other bits ignored) and returns it. On failure the partial
// model is freed, *result holds the step's code and none is returned.
SchemaModelPtr BuildSqlServerSchema(int32_t* result, uint32_t flags);

}  // namespace kvadoio
