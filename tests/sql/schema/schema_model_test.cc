/*
 * Exercises the in-memory schema model by itself, with no builder and no script file. The Add
 * functions append a named record to a list that owns it and hand back a raw pointer for filling
 * it in. The tests follow such records through lookup by key, a failed allocation and release in
 * parts or as a whole. An armed allocation failure is state outside the model, and it is used up
 * by the record that it names.
 */
#include "schema/schema_model.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "kvappcore/kvuilib.h"

namespace kvadoio {
namespace {

TEST(SchemaModel, ConstructorsAppendEmptyNamedRecordsInOrder) {
  SchemaModelPtr schema = NewSchemaModel();
  SchemaTable* t = AddSchemaTable(schema->tables, "Entity");
  SchemaColumn* a = AddSchemaColumn(t->columns, "Audit");
  SchemaColumn* b = AddSchemaColumn(t->columns, "Class");
  AddSchemaProperty(b->properties, "k1", "v1");
  AddSchemaProperty(b->properties, "k2", "");
  SchemaIndex* i = AddSchemaIndex(t->indexes, "ID");
  SchemaPrimaryKey* pk = AddSchemaPrimaryKey(t->primaryKeys, "PK_ID");
  SchemaForeignKey* fk = AddSchemaForeignKey(t->foreignKeys, "FK");
  SchemaRoutine* r = AddSchemaRoutine(schema->routines, "GetNextId");

  ASSERT_EQ(t->columns.size(), 2u);
  // The list holds owning pointers, so growing it for the second column moves the pointers and not
  // the records. That is why the pointer returned for the first column is still good here.
  EXPECT_EQ(t->columns[0].get(), a);
  EXPECT_EQ(t->columns[1].get(), b);
  EXPECT_EQ(a->name, "Audit");
  EXPECT_TRUE(a->ordinal.empty());
  EXPECT_TRUE(a->properties.empty());
  ASSERT_EQ(b->properties.size(), 2u);
  EXPECT_EQ(b->properties[0]->key, "k1");
  EXPECT_EQ(b->properties[1]->value, "");
  EXPECT_TRUE(i->columns.empty() && i->properties.empty());
  EXPECT_TRUE(pk->columns.empty());
  EXPECT_TRUE(fk->columns.empty() && fk->referencedTable.empty() && fk->referencedColumns.empty());
  EXPECT_EQ(fk->mustNotExist, 0);
  EXPECT_TRUE(t->owner.empty() && t->catalog.empty());
  EXPECT_EQ(r->isFunction, 0);
  EXPECT_EQ(r->returnsTable, 0);
  EXPECT_TRUE(r->grantTemplates.empty() && r->parameters.empty());
  // The lookup gives the address of the stored value, not a copy. The value of k2 is empty, which
  // shows that a property with no text still differs from a missing one, for which the result is
  // null.
  EXPECT_EQ(FindSchemaProperty(b->properties, "k2"), &b->properties[1]->value);
  EXPECT_EQ(FindSchemaProperty(b->properties, "K1"), nullptr);  // whole-string, exact compare
}

// Anything but a capital T counts as false, including a T followed by a blank, so flag values have
// to be written exactly.
TEST(SchemaModel, OnlyTheExactTextTIsTrue) {
  for (const char* v : {"t", "", "TRUE", "T ", "F", "1"}) EXPECT_FALSE(SchemaTrue(v)) << v;
  EXPECT_TRUE(SchemaTrue("T"));
}

TEST(SchemaModel, AttributeKeysAreTheAttributeTableNames) {
  // The keys are compared with the attribute table entries by number, so a renumbered or renamed
  // attribute shows up here and not as a property that a lookup quietly misses.
  EXPECT_EQ(schema_key::DataType(), lpSysAttr(23));
  EXPECT_EQ(schema_key::Size(), lpSysAttr(8));
  EXPECT_EQ(schema_key::Nullable(), lpSysAttr(42));
  EXPECT_EQ(schema_key::Identity(), lpSysAttr(339));
  EXPECT_EQ(schema_key::Clustered(), lpSysAttr(438));
  // Distinct keys, or a column's properties could not be told apart.
  EXPECT_NE(schema_key::DataType(), schema_key::Size());
  EXPECT_NE(schema_key::Nullable(), schema_key::Identity());
}

// A failed allocation leaves what was appended before it, and the partial
// model frees cleanly (the sanitizer run checks for leaks).
TEST(SchemaModel, AllocationFailureLeavesAFreeablePartialModel) {
  SchemaModelPtr schema = NewSchemaModel();
  SchemaTable* t = AddSchemaTable(schema->tables, "T");
  AddSchemaColumn(t->columns, "A");
  // Arms a failure for the next record with this name. The throw comes before the list grows, so
  // the size stays at 1.
  schema_testing::FailSchemaRecord("B");
  EXPECT_THROW(AddSchemaColumn(t->columns, "B"), std::bad_alloc);
  EXPECT_EQ(t->columns.size(), 1u);
  AddSchemaColumn(t->columns, "B");  // armed once only
  EXPECT_EQ(t->columns.size(), 2u);
  schema_testing::FailSchemaRecord("key");
  EXPECT_THROW(AddSchemaProperty(t->columns[0]->properties, "key", "v"), std::bad_alloc);
  EXPECT_TRUE(t->columns[0]->properties.empty());
  // release() gives up ownership first, otherwise the smart pointer would free the same model
  // again at the end of the test. A null model is accepted too.
  FreeSchema(schema.release());
  FreeSchema(nullptr);
}

TEST(SchemaModel, PartialReleaseKeepsTheListsAndTheKeyRecord) {
  SchemaModelPtr schema = NewSchemaModel();
  SchemaTable* t = AddSchemaTable(schema->tables, "T");
  AddSchemaTrigger(t->triggers, "tr")->text = "CREATE TRIGGER tr ON T FOR DELETE AS RETURN";
  AddSchemaPrimaryKey(t->primaryKeys, "PK")->columns = {"A"};
  SchemaForeignKey* fk = AddSchemaForeignKey(t->foreignKeys, "FK");
  fk->columns = {"A"};
  fk->referencedTable = "U";
  fk->referencedColumns = {"B"};
  AddSchemaProperty(fk->properties, schema_key::kOnDelete, schema_key::kCascade);

  // The singular call empties the key but leaves its record in the list, so fk may still be read.
  // The plural call further down empties the list itself, and after it fk must not be touched.
  FreeSchemaForeignKey(*fk);
  ASSERT_EQ(t->foreignKeys.size(), 1u);
  EXPECT_TRUE(fk->columns.empty() && fk->referencedTable.empty() && fk->referencedColumns.empty() &&
              fk->properties.empty());
  FreeSchemaTriggers(t->triggers);
  FreeSchemaPrimaryKeys(t->primaryKeys);
  FreeSchemaForeignKeys(t->foreignKeys);
  EXPECT_TRUE(t->triggers.empty() && t->primaryKeys.empty() && t->foreignKeys.empty());
  AddSchemaTrigger(t->triggers, "again");  // the list is still usable
  EXPECT_EQ(t->triggers.size(), 1u);
}

}  // namespace
}  // namespace kvadoio
