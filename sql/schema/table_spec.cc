/*
 * Turns constant table specs into SchemaTable objects for one flags word. BuildSchema cuts the
 * flags and runs a steps function; AddTableSteps walks a list of tables for such a function, and
 * AddTableFromSpec appends one table with its columns, indexes and keys. InVariant decides which
 * tables, columns and indexes the flags let in, while the name lists and foreign keys test the
 * workspaces bit themselves. An exception while a table is appended becomes -1 in
 * AddTableFromSpec, and AddTableSteps exchanges that for the code of the step.
 */
#include "schema/table_spec.h"

#include <string>
#include <vector>

namespace kvadoio {

namespace {

// Splits at commas without trimming spaces: "A,B" gives A and B, and an empty list gives one empty
// name. wid is read only when widLast is set and the workspaces bit is on, so a caller passing
// false may pass null.
std::vector<std::string> Names(const char* list, bool widLast, const char* wid, uint32_t flags) {
  std::vector<std::string> names;
  std::string text = list;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    names.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  if (widLast && (flags & kSchemaWorkspaces) != 0) names.emplace_back(wid);
  return names;
}

void AddColumn(SchemaTable& table, const ColumnSpec& c) {
  SchemaColumn* column = AddSchemaColumn(table.columns, c.name);
  auto& p = column->properties;
  AddSchemaProperty(p, schema_key::DataType(), c.type);
  AddSchemaProperty(p, schema_key::Size(), c.size);
  AddSchemaProperty(p, schema_key::kDefaultValue, c.defaultValue);
  AddSchemaProperty(p, schema_key::Nullable(), SchemaFlag(c.nullable));
  AddSchemaProperty(p, schema_key::Identity(), SchemaFlag(c.identity));
  // Size and default are written even when empty, but the check property appears only when the
  // spec has one.
  if (c.check != nullptr) AddSchemaProperty(p, schema_key::kCheckConstraint, c.check);
}

void AddIndex(SchemaTable& table, const IndexSpec& spec, const char* wid, uint32_t flags) {
  SchemaIndex* index = AddSchemaIndex(table.indexes, spec.name);
  AddSchemaProperty(index->properties, schema_key::kUnique, SchemaFlag(spec.unique));
  AddSchemaProperty(index->properties, schema_key::Clustered(), SchemaFlag(spec.clustered));
  for (const std::string& name : Names(spec.columns, spec.widLast, wid, flags)) {
    AddSchemaColumn(index->columns, name);
  }
}

void AddForeignKey(SchemaTable& table, const ForeignKeySpec& spec, uint32_t flags) {
  SchemaForeignKey* key = AddSchemaForeignKey(table.foreignKeys, spec.name);
  // A key that must be absent is still added by name, with its mark but no columns or target.
  if (spec.absentInWorkspaces && (flags & kSchemaWorkspaces) != 0) {
    key->mustNotExist = 1;
    return;
  }
  key->columns = Names(spec.columns, false, nullptr, flags);
  key->referencedTable = spec.referencedTable;
  key->referencedColumns = Names(spec.referencedColumns, false, nullptr, flags);
  if (spec.cascadeDeletes) {
    AddSchemaProperty(key->properties, schema_key::kOnDelete, schema_key::kCascade);
  }
}

}  // namespace

bool InVariant(Variant v, uint32_t flags) {
  switch (v) {
    case Variant::Always:
      return true;
    case Variant::Workspaces:
      return (flags & kSchemaWorkspaces) != 0;
    case Variant::Optimised:
      return (flags & kSchemaOptimised) != 0;
  }
  // Reached only by a value outside the enumerators, which belongs to no variant.
  return false;
}

int AddTableFromSpec(SchemaModel& schema, const TableSpec& spec, uint32_t flags) {
  try {
    SchemaTable* table = AddSchemaTable(schema.tables, spec.name);
    for (const ColumnSpec& c : spec.columns) {
      if (InVariant(c.variant, flags)) AddColumn(*table, c);
    }
    for (const IndexSpec& i : spec.indexes) {
      if (InVariant(i.variant, flags)) AddIndex(*table, i, spec.widColumn, flags);
    }
    if (spec.primaryKey != nullptr) {
      const PrimaryKeySpec& pk = *spec.primaryKey;
      SchemaPrimaryKey* key = AddSchemaPrimaryKey(table->primaryKeys, pk.name);
      key->columns = Names(pk.columns, pk.widLast, spec.widColumn, flags);
    }
    if (spec.foreignKey != nullptr) AddForeignKey(*table, *spec.foreignKey, flags);
    return 0;
  } catch (...) {
    return -1;
  }
}

int32_t AddTableSteps(SchemaModel& schema, std::span<const TableStep> steps, uint32_t flags) {
  for (const TableStep& step : steps) {
    // The variant is tested first, so a table outside it is never built and cannot fail the build.
    // step.code must be nonzero, or a failed table would read as success.
    if (InVariant(step.variant, flags) && AddTableFromSpec(schema, *step.table, flags) != 0) return step.code;
  }
  return 0;
}

SchemaModelPtr BuildSchema(int32_t* result, uint32_t flags, int32_t (*steps)(SchemaModel&, uint32_t)) {
  int32_t ignored = 0;
  if (result == nullptr) result = &ignored;
  *result = 0;
  flags &= kSchemaOptimised | kSchemaWorkspaces;
  try {
    SchemaModelPtr schema = NewSchemaModel();
    *result = steps(*schema, flags);
    if (*result != 0) return nullptr;
    return schema;
  } catch (...) {
    *result = kBuildException;
    return nullptr;
  }
}

}  // namespace kvadoio
