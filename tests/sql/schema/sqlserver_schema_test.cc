/*
 * Checks the schema model that BuildSqlServerSchema produces for a word of flags. One text lists
 * the tables of all variants, with tags on what only some variants have; the parameterized test
 * has it narrowed to its own flags and compares it with a dump of the model. A second test spells
 * out the table order of each variant, and a third makes a chosen allocation fail and checks the
 * code that comes back. The name chosen to fail is held outside the builder's arguments, so that
 * test clears it before it ends.
 */
#include "schema/sqlserver_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema_dump.h"

namespace kvadoio {
namespace {

using testing_support::Dump;
using testing_support::Expected;
using testing_support::Joined;

// The expected tables (schema_dump.h gives the notation).
// col: name type size default NULL identity [check]; "-" is the empty text.
constexpr const char* kExpected = R"(
table Workspaces [ws]
col ID int - - no identity
col Name nvarchar 80 - no -
col ParentID int - - no -
col Baseline bit - 0 no -
col CreatedBy nvarchar 80 - no -
col CreatedOn datetime - - no -
col ModifiedBy nvarchar 80 - no -
col ModifiedOn datetime - - no -
col Description nvarchar 2000 - yes -
index ParentAndName unique=T clustered=F ParentID,Name
table Entity
col Audit nvarchar 7 - yes -
col Class smallint - 0 no -
col FromArrow bit - 0 yes -
col FromAssc int - 0 yes -
col ID int - - no -
col Name nvarchar 80 - yes -
col SeqNum smallint - 0 no -
col Properties ntext - - yes -
col ToArrow bit - 0 yes -
col ToAssc int - 0 yes -
col Type smallint - 0 no -
col UpdateDate datetime - - yes -
col KVGuid nvarchar 64 - yes -
col PropType smallint - - no - check=([PropType] = 2 or ([PropType] = 3 or [PropType] = 1))
col ShortProps nvarchar 2000 - yes -
col WID int - 1 no - [ws]
col WFlags int - 1 no - [ws]
index ClassTypeNameID unique=T clustered=F Class,Type,Name,ID+WID
index ID unique=T clustered=F ID+WID
index KVGuid unique=F clustered=F KVGuid
index ClassType unique=F clustered=F Class,Type [opt]
pk PK_ID ID+WID
table Entity_Flags
col ToBeSentToNORVA int - 0 no -
col SentToNORVA int - 0 no -
col NORVALinkIn int - 0 no -
col NORVALinkOut int - 0 no -
col DDID int - - no -
col WID int - 1 no - [ws]
index DDID unique=T clustered=F DDID+WID
fk ENTITY_FLAGS_DDID DDID Entity ID On Delete=Cascade
table Error_Log
col MessageId int - - no identity
col Date datetime - - no -
col Message nvarchar 255 - yes -
col UserId nvarchar 16 - yes -
col Version nvarchar 8 - no -
table Files
col Data image - - yes -
col Date datetime - - yes -
col Name nvarchar 255 - yes -
col Type nvarchar 20 - yes -
col WID int - 1 no - [ws]
col WFlags int - 1 no - [ws]
index Name unique=T clustered=T Name+WID
table IdGenerator
col GroupId int - 0 no -
col NextId int - 0 yes -
index PrimaryKey unique=T clustered=F GroupId
table KVProperties
col Name nvarchar 50 - yes -
col Value ntext - - yes -
index Property unique=T clustered=F Name
table Relationship
col ID1 int - 0 no -
col ID2 int - - no -
col Relation smallint - - no -
col Sequence int - 0 yes -
col WID int - 1 no - [ws]
col WFlags int - 1 no - [ws]
index ID1RelId2 unique=T clustered=T ID1,Relation,ID2+WID
index ID2 unique=F clustered=F ID2+WID
table Files_History
col Data image - - yes -
col Date datetime - - yes -
col Name nvarchar 255 - yes -
col Type nvarchar 20 - yes -
col Snapshot bit - 0 yes -
col KVVersion nvarchar 15 - yes -
col IONum int - - yes -
col Audit nvarchar 7 - yes -
col Activity nchar 2 - yes -
col TimeStamp datetime - getdate() no -
col CRID nvarchar 40 - yes -
col WID int - 1 no - [ws]
col WFlags int - 1 no - [ws]
table Entity_History
col Audit nvarchar 7 - yes -
col Class smallint - - no -
col FromArrow bit - - yes -
col FromAssc int - - yes -
col ID int - - no -
col Name nvarchar 80 - yes -
col SeqNum smallint - - no -
col Properties ntext - - yes -
col ToArrow bit - - yes -
col ToAssc int - - yes -
col Type smallint - - no -
col UpdateDate datetime - - yes -
col KVGuid nvarchar 64 - yes -
col PropType smallint - - no -
col ShortProps nvarchar 2000 - yes -
col Snapshot bit - 0 yes -
col KVVersion nvarchar 15 - yes -
col IONum int - - yes -
col Activity nchar 2 - yes -
col TimeStamp datetime - getdate() no -
col CRID nvarchar 40 - yes -
col ChangeAudit nvarchar 7 - yes -
col WID int - 1 no - [ws]
col WFlags int - 1 no - [ws]
table MetaData [opt]
col Class smallint - - no -
col Type smallint - - no -
col Name nvarchar 80 - yes -
col MetaItem xml - - yes -
col DefinedByDef smallint - - yes -
col CompleteReferorClass smallint - - yes -
col CompleteReferorType smallint - - yes -
index ClassType unique=T clustered=T Class,Type
table Entityxml [opt]
col ID int - - no -
col PropertiesXML xml - - yes -
col RelatedItemXML xml - - yes -
col PermittedToRead nvarchar 2000 - yes -
col PermittedToWrite nvarchar 2000 - yes -
index ID unique=T clustered=F ID
table RoleAccess [opt]
col UserID nvarchar 255 - no -
col Class smallint - - no -
col Type smallint - - no -
index UserClassType unique=T clustered=T UserID,Class,Type
table ILAccess [opt]
col UserID nvarchar 255 - no -
col GroupID nvarchar 80 - no -
index UserGroup unique=T clustered=T UserID,GroupID
table UserViews [opt]
col UserID nvarchar 255 - no -
col ViewID nvarchar 80 - no -
index UserView unique=T clustered=T UserID,ViewID
)";

// The parameter is the flags word given to the builder. Bit 0 brings in what is tagged [opt] and
// bit 1 what is tagged [ws]: flags 1 add MetaData to UserViews, flags 2 add Workspaces and the WID
// columns, flags 3 add both. Of the values run below, 4 must therefore give the same model as 0,
// and 0xFF the same as 3.
class SqlServerSchemaVariants : public ::testing::TestWithParam<uint32_t> {};

// The whole dump is compared as text, so a column, index or key added to the builder needs its
// line in kExpected as well, with the right tag if only one variant has it.
TEST_P(SqlServerSchemaVariants, HoldsEveryTableColumnIndexAndKeyOfTheVariant) {
  // The start value is neither 0 nor a step code, so the check for 0 passes only if the builder
  // wrote the result itself.
  int32_t result = -7;
  SchemaModelPtr m = BuildSqlServerSchema(&result, GetParam());
  ASSERT_EQ(result, 0);
  // This has to stop the test, because the lines below dereference the model.
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Dump(*m), Expected(kExpected, GetParam(), "ENTITY_FLAGS_DDID"));
  // The model's own lists stay empty in each variant. The check on PropType does not contradict
  // this: it belongs to its column and shows up in the dump there.
  EXPECT_TRUE(m->sequences.empty());
  EXPECT_TRUE(m->objectTypes.empty());
  EXPECT_TRUE(m->checkConstraints.empty());
}

// Bits other than the two flags change nothing.
INSTANTIATE_TEST_SUITE_P(Flags, SqlServerSchemaVariants, ::testing::Values(0u, 1u, 2u, 3u, 4u, 0xFFu));

// Spells the order out by hand, independent of the tagged text, so a wrong tag or a misplaced
// table in kExpected cannot hide a wrong order in the builder.
TEST(SqlServerSchema, TableOrderOfEachVariant) {
  struct Case {
    uint32_t flags;
    const char* tables;
  };
  // Nine tables are common to the four variants and keep their order. Workspaces goes in front of
  // them when bit 1 is set, and the five optional tables follow after Entity_History when bit 0 is
  // set, so flags 3 give 1 + 9 + 5 = 15 names.
  const Case cases[] = {
      {0, "Entity,Entity_Flags,Error_Log,Files,IdGenerator,KVProperties,Relationship,Files_History,"
          "Entity_History"},
      {2, "Workspaces,Entity,Entity_Flags,Error_Log,Files,IdGenerator,KVProperties,Relationship,"
          "Files_History,Entity_History"},
      {1, "Entity,Entity_Flags,Error_Log,Files,IdGenerator,KVProperties,Relationship,Files_History,"
          "Entity_History,MetaData,Entityxml,RoleAccess,ILAccess,UserViews"},
      {3, "Workspaces,Entity,Entity_Flags,Error_Log,Files,IdGenerator,KVProperties,Relationship,"
          "Files_History,Entity_History,MetaData,Entityxml,RoleAccess,ILAccess,UserViews"},
  };
  for (const Case& c : cases) {
    int32_t result = 0;
    SchemaModelPtr m = BuildSqlServerSchema(&result, c.flags);
    ASSERT_NE(m, nullptr);
    std::vector<std::string> names;
    for (const auto& t : m->tables) names.push_back(t->name);
    EXPECT_EQ(Joined(names), c.tables) << "flags " << c.flags;
  }
}

// The first allocation that fails inside a step ends the build with that
// step's code and no model.
TEST(SqlServerSchema, AFailedStepReportsItsCode) {
  // A record is named by its own name, be it a table, a column, an index or a key. The flags must
  // select a variant that contains it, or nothing would fail.
  struct Case {
    uint32_t flags;
    const char* record;  // the record whose allocation fails
    int32_t code;
  };
  // The code belongs to the step, not to the record: Entity, its column PropType, the table
  // Entity_Flags and its foreign key all report 1201. PropType exists in Entity_History too, but
  // Entity is built earlier, so 1201 comes back and not 1212. The codes do not follow the build
  // order either, as Workspaces comes first and reports 1213.
  const Case cases[] = {
      {2, "Workspaces", 1213},      {2, "ParentAndName", 1213},
      {0, "Entity", 1201},          {0, "PropType", 1201},
      {0, "Entity_Flags", 1201},    {0, "ENTITY_FLAGS_DDID", 1201},
      {0, "Error_Log", 1202},       {0, "Files", 1203},
      {0, "IdGenerator", 1204},     {0, "KVProperties", 1207},
      {0, "Relationship", 1208},    {0, "ID1RelId2", 1208},
      {0, "Files_History", 1211},   {0, "Entity_History", 1212},
      {0, "ChangeAudit", 1212},     {1, "MetaData", 1215},
      {1, "Entityxml", 1215},       {1, "RoleAccess", 1216},
      {1, "ILAccess", 1217},        {1, "UserViews", 1218},
      {1, "UserView", 1218},        {0, "Check Constraint", 1201},
  };
  for (const Case& c : cases) {
    // Each round replaces the name set by the round before, so only one record is set to fail at a
    // time.
    schema_testing::FailSchemaRecord(c.record);
    // Starting from 0, the success value, shows that the builder overwrites the result on failure.
    int32_t result = 0;
    SchemaModelPtr m = BuildSqlServerSchema(&result, c.flags);
    EXPECT_EQ(m, nullptr) << c.record;
    EXPECT_EQ(result, c.code) << c.record;
  }
  // Clears the last name of the table, UserView, before the next check sets its own.
  schema_testing::FailSchemaRecord("");
  // A table of another variant is never asked for.
  schema_testing::FailSchemaRecord("MetaData");
  // Flags 2 leave bit 0 clear, so MetaData is not built and the failure waiting for it does not
  // strike.
  int32_t result = 0;
  EXPECT_NE(BuildSqlServerSchema(&result, 2), nullptr);
  EXPECT_EQ(result, 0);
  // Without this the name would stay set for whatever test builds a schema next in the same
  // process.
  schema_testing::FailSchemaRecord("");
}

}  // namespace
}  // namespace kvadoio
