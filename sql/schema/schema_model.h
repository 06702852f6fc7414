// The schema of a SQL repository database as one in-memory model: tables with
// their columns, indexes, keys and triggers, the sequences and object types,
// the stored routines, and the check constraints read from a live database.
// The builders fill it with the schema this system expects, the live reader
// with what a database has; the renderer, the script writer and the upgrade
// only read it.
//
// Every record is owned by the record above it, and every list keeps the order
// in which records were appended: that is the column order of a CREATE TABLE,
// the order of rendering and of the XML description. Records are appended
// before they are filled, so a model whose build stopped half way (an
// allocation failure inside a table) is still whole enough to free.
//
// Column and index properties are key/value texts. Some keys are fixed texts,
// the others are attribute names of the application's attribute table
// (lpSysAttr), asked for at the time of use so that every producer and
// consumer compares the same text. Truth values are "T" and "F"; only the
// exact text "T" is true.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvadoio {

template <class T>
using SchemaList = std::vector<std::unique_ptr<T>>;

struct SchemaProperty {
  std::string key;
  std::string value;
};

// A table column, or one column of an index (name only, no properties).
struct SchemaColumn {
  std::string name;
  std::string ordinal;  // position as text; only the live reader sets it
  SchemaList<SchemaProperty> properties;
};

struct SchemaIndex {
  std::string name;
  SchemaList<SchemaColumn> columns;  // key order
  SchemaList<SchemaProperty> properties;
};

struct SchemaPrimaryKey {
  std::string name;
  std::vector<std::string> columns;
};

struct SchemaForeignKey {
  std::string name;
  std::vector<std::string> columns;
  std::string referencedTable;
  std::vector<std::string> referencedColumns;
  SchemaList<SchemaProperty> properties;  // the referential action
  // 1: the key is listed only so that a live database that has it loses it;
  // such a key has no columns, no referenced table and no properties.
  int32_t mustNotExist = 0;
};

struct SchemaTrigger {
  std::string name;
  std::string owner;
  std::string tableName;
  std::string text;  // the complete statement that creates the trigger
};

struct SchemaTable {
  std::string name;
  std::string owner;    // live reader only
  std::string catalog;  // live reader only
  SchemaList<SchemaColumn> columns;
  SchemaList<SchemaIndex> indexes;
  SchemaList<SchemaTrigger> triggers;
  SchemaList<SchemaForeignKey> foreignKeys;
  SchemaList<SchemaPrimaryKey> primaryKeys;  // the builders give at most one
};

struct SchemaSequence {
  std::string name;
  std::string owner;
  int32_t minimum = 0;
  int32_t increment = 0;
  uint8_t cycle = 0;
  uint8_t order = 0;
  int32_t cache = 0;
};

struct SchemaObjectType {
  std::string name;
  std::string owner;
  std::string text;  // the declaration without its leading "CREATE "
};

// One declared parameter of a stored routine, as its callers bind it.
struct SchemaParameter {
  enum Direction : uint8_t { In, Out, InOut };
  std::string name;  // as declared, "@pId" or "pId"
  std::string type;  // as declared, "int", "nvarchar(7)", "NUMBER"
  Direction direction = In;
};

struct SchemaRoutine {
  std::string name;
  std::string owner;
  // The source. SQL Server texts are complete CREATE statements; Oracle texts
  // lack the leading "CREATE ", which the renderer adds.
  std::string text;
  int32_t isFunction = 0;
  int32_t returnsTable = 0;
  // Format texts with one "%s" for a database user; only the upgrade runs them.
  std::vector<std::string> grantTemplates;
  std::vector<SchemaParameter> parameters;  // in declaration order
};

struct SchemaCheckConstraint {
  std::string name;
  std::string clause;
};

struct SchemaModel {
  SchemaList<SchemaTable> tables;
  SchemaList<SchemaSequence> sequences;       // Oracle only
  SchemaList<SchemaObjectType> objectTypes;   // Oracle only
  SchemaList<SchemaRoutine> routines;
  SchemaList<SchemaCheckConstraint> checkConstraints;  // live reader only
};

void FreeSchema(SchemaModel* schema) noexcept;

struct SchemaModelDeleter {
  void operator()(SchemaModel* schema) const noexcept { FreeSchema(schema); }
};
using SchemaModelPtr = std::unique_ptr<SchemaModel, SchemaModelDeleter>;

// Constructors: each appends a new, empty record named `name` to the tail of
// the list and returns it. They do not catch: running out of memory raises
// std::bad_alloc to the producer, and what was appended before stays.
SchemaModelPtr NewSchemaModel();
SchemaTable* AddSchemaTable(SchemaList<SchemaTable>& list, const std::string& name);
SchemaColumn* AddSchemaColumn(SchemaList<SchemaColumn>& list, const std::string& name);
SchemaIndex* AddSchemaIndex(SchemaList<SchemaIndex>& list, const std::string& name);
SchemaPrimaryKey* AddSchemaPrimaryKey(SchemaList<SchemaPrimaryKey>& list, const std::string& name);
SchemaForeignKey* AddSchemaForeignKey(SchemaList<SchemaForeignKey>& list, const std::string& name);
SchemaTrigger* AddSchemaTrigger(SchemaList<SchemaTrigger>& list, const std::string& name);
SchemaSequence* AddSchemaSequence(SchemaList<SchemaSequence>& list, const std::string& name);
SchemaObjectType* AddSchemaObjectType(SchemaList<SchemaObjectType>& list, const std::string& name);
SchemaRoutine* AddSchemaRoutine(SchemaList<SchemaRoutine>& list, const std::string& name);
SchemaCheckConstraint* AddSchemaCheckConstraint(SchemaList<SchemaCheckConstraint>& list,
                                                const std::string& name);
void AddSchemaProperty(SchemaList<SchemaProperty>& list, const std::string& key,
                       const std::string& value);

// Release of parts of a model. The lists themselves stay, empty.
void FreeSchemaTriggers(SchemaList<SchemaTrigger>& list) noexcept;
// Empties the key (its columns, referenced table and properties); the record stays.
void FreeSchemaForeignKey(SchemaForeignKey& key) noexcept;
void FreeSchemaForeignKeys(SchemaList<SchemaForeignKey>& list) noexcept;
void FreeSchemaPrimaryKeys(SchemaList<SchemaPrimaryKey>& list) noexcept;

// Property keys. The attribute-named keys are read from the attribute table
// at each call.
namespace schema_key {
inline constexpr int kDataTypeAttr = 23;
inline constexpr int kSizeAttr = 8;
inline constexpr int kNullableAttr = 42;
inline constexpr int kIdentityAttr = 339;
inline constexpr int kClusteredAttr = 438;
inline constexpr const char* kDefaultValue = "Default Value";
inline constexpr const char* kCheckConstraint = "Check Constraint";
inline constexpr const char* kUnique = "Unique";
inline constexpr const char* kOnDelete = "On Delete";
inline constexpr const char* kCascade = "Cascade";
std::string DataType();
std::string Size();
std::string Nullable();
std::string Identity();
std::string Clustered();
}  // namespace schema_key

inline bool SchemaTrue(const std::string& value) { return value == "T"; }
inline const char* SchemaFlag(bool on) { return on ? "T" : "F"; }

// The value of the first property with this key, or null.
const std::string* FindSchemaProperty(const SchemaList<SchemaProperty>& list, const std::string& key);

namespace schema_testing {
// Makes the next constructor call for a record named `name` (a property: its
// key) raise std::bad_alloc, once; an empty name disarms. Per thread.
void FailSchemaRecord(const std::string& name);
}  // namespace schema_testing

}  // namespace kvadoio
