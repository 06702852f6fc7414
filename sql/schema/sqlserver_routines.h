// The stored routines and triggers of a SQL Server encyclopedia, from the
// routine texts built into the library.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "schema/schema_model.h"

namespace kvadoio {

// Appends the routines for the flags to the schema's routine list; 0, or -1
// when an exception was caught (routines appended before it stay).
int AddSqlServerRoutines(SchemaModel* schema, uint32_t flags);

// Hangs the triggers for the flags on the Entity and Relationship tables; 0 or -1.
int AddSqlServerTriggers(SchemaModel* schema, uint32_t flags);

// The parameters a routine text declares, in order; raises std::logic_error
// on a text without its name or parameter list.
std::vector<SchemaParameter> SqlServerRoutineParameters(const std::string& text, const std::string& name,
                                                        bool isFunction);

}  // namespace kvadoio
