// Tables of the expected schema written as data: one TableSpec per table, and
// one routine that turns a spec into a SchemaTable for a flags word. Both
// dialects' builders keep their tables this way.
#pragma once
#include <cstdint>
#include <span>

#include "schema/schema_model.h"

namespace kvadoio {

// Flags word of the schema builders.
inline constexpr uint32_t kSchemaOptimised = 1;
inline constexpr uint32_t kSchemaWorkspaces = 2;

// Which schemas carry an element.
enum class Variant : uint8_t { Always, Workspaces, Optimised };

bool InVariant(Variant v, uint32_t flags);

struct ColumnSpec {
  const char* name;
  const char* type;
  const char* size;          // "" for none
  const char* defaultValue;  // "" for none
  bool nullable;
  bool identity;
  const char* check;         // null for none
  Variant variant;
};

// Column lists are names separated by commas, in key order.
struct IndexSpec {
  const char* name;
  bool unique;
  bool clustered;
  const char* columns;
  bool widLast;  // the workspaces schema appends the WID column
  Variant variant;
};

struct PrimaryKeySpec {
  const char* name;
  const char* columns;
  bool widLast;
};

struct ForeignKeySpec {
  const char* name;
  const char* columns;
  const char* referencedTable;
  const char* referencedColumns;
  bool cascadeDeletes;
  // In the workspaces schema the key must not exist.
  bool absentInWorkspaces;
};

struct TableSpec {
  const char* name;
  std::span<const ColumnSpec> columns;
  std::span<const IndexSpec> indexes;
  const PrimaryKeySpec* primaryKey;  // null for none
  const ForeignKeySpec* foreignKey;  // null for none
  const char* widColumn;             // name of the workspace column in widLast lists
};

// Result codes of the schema builders: the step that failed.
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
  kBuildWorkspaces = 1213,  // also Oracle's CRITICALREGION
  kBuildSingleThread = 1214,
  kBuildMetaData = 1215,  // MetaData or Entityxml
  kBuildRoleAccess = 1216,
  kBuildILAccess = 1217,
  kBuildUserViews = 1218,
  kBuildSequence = 1219,
  kBuildObjectTypes = 1220,
  kBuildTriggers = 1231,
};

// One table of a build, with the code its failure reports.
struct TableStep {
  const TableSpec* table;
  int32_t code;
  Variant variant;
};

// Appends the tables of the variant in order; 0, or the code of the first
// table that failed.
int32_t AddTableSteps(SchemaModel& schema, std::span<const TableStep> steps, uint32_t flags);

// The frame of both builders: *result set to 0 first, the flags cut to the two
// known bits, the model built by `steps` (0 or a failure code), and on a
// failure or an escaping exception (1210) the model freed and none returned.
SchemaModelPtr BuildSchema(int32_t* result, uint32_t flags, int32_t (*steps)(SchemaModel&, uint32_t));

// Appends the table to the schema; 0, or -1 when an allocation failed (what was
// appended stays in the model).
int AddTableFromSpec(SchemaModel& schema, const TableSpec& spec, uint32_t flags);

}  // namespace kvadoio
