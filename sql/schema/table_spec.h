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

// Appends the table to the schema; 0, or -1 when an allocation failed (what was
// appended stays in the model).
int AddTableFromSpec(SchemaModel& schema, const TableSpec& spec, uint32_t flags);

}  // namespace kvadoio
