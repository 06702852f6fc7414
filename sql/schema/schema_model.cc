/*
 * Creates the schema model and appends the records it is made of. The typed Add functions go
 * through Append, which stores the record under its name and returns a pointer for the caller to
 * fill; properties are added complete, as key and value. The lists own their records, so a
 * returned pointer holds until its record is removed or the list is cleared. Both ways of adding
 * first pass CheckAllocation, where a test can force one failure.
 */
#include "schema/schema_model.h"

#include <new>

#include "kvappcore/kvuilib.h"

namespace kvadoio {

namespace {

// Thread-local, so a failure armed by a test does not reach builders on other threads.
thread_local std::string g_failing_record;

void CheckAllocation(const std::string& name) {
  // The empty string means that nothing is armed; without this test a record with an empty name
  // would throw.
  if (!g_failing_record.empty() && g_failing_record == name) {
    // Cleared before the throw, so the failure happens once and a retry with the same name
    // succeeds.
    g_failing_record.clear();
    throw std::bad_alloc();
  }
}

// The record is appended before the caller fills it.
template <class T>
T* Append(SchemaList<T>& list, const std::string& name) {
  // Runs before anything is appended, so a forced failure leaves the list as it was.
  CheckAllocation(name);
  auto record = std::make_unique<T>();
  record->name = name;
  list.push_back(std::move(record));
  return list.back().get();
}

std::string AttributeName(int number) {
  // A std::string must not be built from a null pointer, so an attribute without a name gives an
  // empty key.
  const char* name = lpSysAttr(number);
  return name != nullptr ? std::string(name) : std::string();
}

}  // namespace

void FreeSchema(SchemaModel* schema) noexcept { delete schema; }

SchemaModelPtr NewSchemaModel() { return SchemaModelPtr(new SchemaModel()); }

SchemaTable* AddSchemaTable(SchemaList<SchemaTable>& list, const std::string& name) {
  return Append(list, name);
}
SchemaColumn* AddSchemaColumn(SchemaList<SchemaColumn>& list, const std::string& name) {
  return Append(list, name);
}
SchemaIndex* AddSchemaIndex(SchemaList<SchemaIndex>& list, const std::string& name) {
  return Append(list, name);
}
SchemaPrimaryKey* AddSchemaPrimaryKey(SchemaList<SchemaPrimaryKey>& list, const std::string& name) {
  return Append(list, name);
}
SchemaForeignKey* AddSchemaForeignKey(SchemaList<SchemaForeignKey>& list, const std::string& name) {
  return Append(list, name);
}
SchemaTrigger* AddSchemaTrigger(SchemaList<SchemaTrigger>& list, const std::string& name) {
  return Append(list, name);
}
SchemaSequence* AddSchemaSequence(SchemaList<SchemaSequence>& list, const std::string& name) {
  return Append(list, name);
}
SchemaObjectType* AddSchemaObjectType(SchemaList<SchemaObjectType>& list, const std::string& name) {
  return Append(list, name);
}
SchemaRoutine* AddSchemaRoutine(SchemaList<SchemaRoutine>& list, const std::string& name) {
  return Append(list, name);
}
SchemaCheckConstraint* AddSchemaCheckConstraint(SchemaList<SchemaCheckConstraint>& list,
                                                const std::string& name) {
  return Append(list, name);
}

// Duplicate keys are kept; FindSchemaProperty returns the earliest, so adding a key again does not
// change the value found.
void AddSchemaProperty(SchemaList<SchemaProperty>& list, const std::string& key,
                       const std::string& value) {
  CheckAllocation(key);
  list.push_back(std::make_unique<SchemaProperty>(SchemaProperty{key, value}));
}

void FreeSchemaTriggers(SchemaList<SchemaTrigger>& list) noexcept { list.clear(); }

// Empties the record but leaves it in its list, unlike FreeSchemaForeignKeys, which destroys the
// records and invalidates pointers to them.
void FreeSchemaForeignKey(SchemaForeignKey& key) noexcept {
  key.name.clear();
  key.columns.clear();
  key.referencedTable.clear();
  key.referencedColumns.clear();
  key.properties.clear();
}

void FreeSchemaForeignKeys(SchemaList<SchemaForeignKey>& list) noexcept { list.clear(); }

void FreeSchemaPrimaryKeys(SchemaList<SchemaPrimaryKey>& list) noexcept { list.clear(); }

// Null means the key is absent, which differs from a pointer to an empty value.
const std::string* FindSchemaProperty(const SchemaList<SchemaProperty>& list, const std::string& key) {
  for (const auto& p : list) {
    if (p->key == key) return &p->value;
  }
  return nullptr;
}

namespace schema_key {
std::string DataType() { return AttributeName(kDataTypeAttr); }
std::string Size() { return AttributeName(kSizeAttr); }
std::string Nullable() { return AttributeName(kNullableAttr); }
std::string Identity() { return AttributeName(kIdentityAttr); }
std::string Clustered() { return AttributeName(kClusteredAttr); }
}  // namespace schema_key

namespace schema_testing {
// Matches a record of any kind by name. With "SQ_WORKSPACES_ID" armed and workspaces on,
// AddOracleWorkspaceSequence catches the bad_alloc and gives -1, and BuildSteps returns
// kBuildSequence. An empty name disarms it.
void FailSchemaRecord(const std::string& name) { g_failing_record = name; }
}  // namespace schema_testing

}  // namespace kvadoio
