// The tables of an Oracle encyclopedia, in every variant, with the workspace
// sequence, the object types, the stored routines and the triggers.
#pragma once
#include <cstdint>

#include "schema/schema_model.h"
#include "schema/table_spec.h"

namespace kvadoio {

// As BuildSqlServerSchema. The optimised-variant flag changes nothing here.
SchemaModelPtr BuildOracleSchema(int32_t* result, uint32_t flags);

}  // namespace kvadoio
