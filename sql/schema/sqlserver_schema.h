// The tables of a SQL Server encyclopedia, in every variant, with the stored
// routines and triggers hung on them.
#pragma once
#include <cstdint>

#include "schema/schema_model.h"
#include "schema/table_spec.h"

namespace kvadoio {

// Result codes of BuildSqlServerSchema: the step that failed.
enum SchemaBuildCode : int32_t {
  kBuildEntity = 1201,  // Entity or Entity_Flags
  kBuildErrorLog = 1202,
  kBuildFiles = 1203,
  kBuildIdGenerator = 1204,
  kBuildProperties = 1207,
  kBuildRelationship = 1208,
  kBuildRoutines = 1209,
  kBuildException = 1210,
  kBuildFilesHistory = 1211,
  kBuildEntityHistory = 1212,
  kBuildWorkspaces = 1213,
  kBuildMetaData = 1215,  // MetaData or Entityxml
  kBuildRoleAccess = 1216,
  kBuildILAccess = 1217,
  kBuildUserViews = 1218,
  kBuildTriggers = 1231,
};

// Sets *result to 0, builds the model for the flags (kSchemaOptimised,
// kSchemaWorkspaces; other bits ignored) and returns it. On failure the partial
// model is freed, *result holds the step's code and none is returned.
SchemaModelPtr BuildSqlServerSchema(int32_t* result, uint32_t flags);

}  // namespace kvadoio
