/*
 * Describes the tables of the Oracle dialect as constant data and turns them into a schema model.
 * BuildOracleSchema hands BuildSteps to BuildSchema; BuildSteps lets AddTableSteps work through
 * kSteps, then calls the builders for the sequence, the object types, the routines and the
 * triggers, and stops at the first nonzero code. The triggers are attached to the RELATIONSHIP
 * table record, so they have to come after the tables. The flags pass unchanged through these
 * calls and select the workspace parts.
 */
#include "schema/oracle_schema.h"

#include "schema/oracle_routines.h"

namespace kvadoio {

namespace {

constexpr bool Y = true;
constexpr bool N = false;
// The variant is set per row, so one array serves both forms of a table: ENTITY has 15 columns
// marked A and two marked WS, which makes 17 with workspaces.
constexpr Variant A = Variant::Always;
constexpr Variant WS = Variant::Workspaces;
// Each table spec here passes this name, even where the array has no WID column, as in ERROR_LOG;
// the column itself comes from a WS row in the array.
constexpr const char* kWid = "WID";

// Column: name, type, size, default, NULL, identity, check, variant.

constexpr ColumnSpec kWorkspacesColumns[] = {
    {"ID", "NUMBER", "10", "", N, N, nullptr, A},
    {"NAME", "NVARCHAR2", "80", "", N, N, nullptr, A},
    {"PARENTID", "NUMBER", "10", "", N, N, nullptr, A},
    {"BASELINE", "NUMBER", "1", "0", N, N, nullptr, A},
    {"CREATEDBY", "NVARCHAR2", "80", "", N, N, nullptr, A},
    {"CREATEDON", "DATE", "", "", N, N, nullptr, A},
    {"MODIFIEDBY", "NVARCHAR2", "80", "", N, N, nullptr, A},
    {"MODIFIEDON", "DATE", "", "", N, N, nullptr, A},
    {"DESCRIPTION", "NVARCHAR2", "2000", "", Y, N, nullptr, A},
};
// The flag after the column list is Y in this file only on tables that have a WID column;
// WORKSPACES has none.
constexpr IndexSpec kWorkspacesIndexes[] = {
    {"PARENTANDNAME", Y, N, "PARENTID,NAME", N, A},
};
// The columns are marked A although the table belongs to workspaces alone: its entry in kSteps
// carries the WS variant and so decides for the whole table.
constexpr TableSpec kWorkspaces = {"WORKSPACES", kWorkspacesColumns, kWorkspacesIndexes, nullptr,
                                   nullptr, kWid};

// PROPTYPE is NOT NULL without a default, so an insert has to supply it, and the check admits just
// 1, 2 and 3. A change to one of the first fifteen columns has to be repeated in
// kEntityHistoryColumns. WID and WFLAGS default to 1, so an insert that does not name them still
// succeeds with workspaces.
constexpr ColumnSpec kEntityColumns[] = {
    {"KVAUDIT", "NVARCHAR2", "7", "", Y, N, nullptr, A},
    {"CLASS", "NUMBER", "6", "0", N, N, nullptr, A},
    {"FROMARROW", "NUMBER", "1", "0", Y, N, nullptr, A},
    {"FROMASSC", "NUMBER", "10", "0", Y, N, nullptr, A},
    {"ID", "NUMBER", "10", "", N, N, nullptr, A},
    {"NAME", "NVARCHAR2", "80", "", Y, N, nullptr, A},
    {"SEQNUM", "NUMBER", "6", "0", N, N, nullptr, A},
    {"PROPERTIES", "NCLOB", "", "", Y, N, nullptr, A},
    {"TOARROW", "NUMBER", "1", "0", Y, N, nullptr, A},
    {"TOASSC", "NUMBER", "10", "0", Y, N, nullptr, A},
    {"TYPE", "NUMBER", "6", "0", N, N, nullptr, A},
    {"UPDATEDATE", "DATE", "", "", Y, N, nullptr, A},
    {"KVGUID", "NVARCHAR2", "64", "", Y, N, nullptr, A},
    {"PROPTYPE", "NUMBER", "6", "", N, N, "PROPTYPE = 2 or (PROPTYPE = 3 or PROPTYPE = 1)", A},
    {"SHORTPROPS", "NVARCHAR2", "2000", "", Y, N, nullptr, A},
    {"WID", "NUMBER", "10", "1", N, N, nullptr, WS},
    {"WFLAGS", "NUMBER", "10", "1", N, N, nullptr, WS},
};
constexpr IndexSpec kEntityIndexes[] = {
    {"CLASSTYPENAMEID", Y, N, "CLASS,TYPE,NAME,ID", Y, A},
    {"KVGUID", N, N, "KVGUID", N, A},
};
// ENTITY_FLAGS has a foreign key to ENTITY's ID, and Oracle accepts such a reference only to a
// primary or unique key, so dropping this key would break that table too.
constexpr PrimaryKeySpec kEntityPrimaryKey = {"ID", "ID", Y};
constexpr TableSpec kEntity = {"ENTITY", kEntityColumns, kEntityIndexes, &kEntityPrimaryKey, nullptr,
                               kWid};

// The insert trigger on RELATIONSHIP creates a row from DDID alone and then adds 1 to a counter.
// This relies on the 0 defaults: in Oracle NULL + 1 is NULL, so a counter that began as NULL would
// not move.
constexpr ColumnSpec kEntityFlagsColumns[] = {
    {"TOBESENTTONORVA", "NUMBER", "10", "0", N, N, nullptr, A},
    {"SENTTONORVA", "NUMBER", "10", "0", N, N, nullptr, A},
    {"NORVALINKIN", "NUMBER", "10", "0", N, N, nullptr, A},
    {"NORVALINKOUT", "NUMBER", "10", "0", N, N, nullptr, A},
    {"DDID", "NUMBER", "10", "", N, N, nullptr, A},
    {"WID", "NUMBER", "10", "1", N, N, nullptr, WS},
};
constexpr IndexSpec kEntityFlagsIndexes[] = {
    {"DDID", Y, N, "DDID", Y, A},
};
constexpr ForeignKeySpec kEntityFlagsForeignKey = {"ENTITY_FLAGS_DDID", "DDID", "ENTITY", "ID", Y, Y};
constexpr TableSpec kEntityFlags = {"ENTITY_FLAGS", kEntityFlagsColumns, kEntityFlagsIndexes, nullptr,
                                    &kEntityFlagsForeignKey, kWid};

// KVDATE and VERSION have no default and refuse NULL, so a log entry without them fails; Oracle
// also treats an empty VERSION string as NULL.
constexpr ColumnSpec kErrorLogColumns[] = {
    {"MESSAGEID", "NUMBER", "10", "", Y, N, nullptr, A},
    {"KVDATE", "DATE", "", "", N, N, nullptr, A},
    {"MESSAGE", "NVARCHAR2", "255", "", Y, N, nullptr, A},
    {"USERID", "NVARCHAR2", "16", "", Y, N, nullptr, A},
    {"VERSION", "NVARCHAR2", "8", "", N, N, nullptr, A},
};
constexpr TableSpec kErrorLog = {"ERROR_LOG", kErrorLogColumns, {}, nullptr, nullptr, kWid};

// The first four columns appear with the same types and sizes at the head of kFilesHistoryColumns;
// change them in both places, or a file's row may no longer fit its history row.
constexpr ColumnSpec kFilesColumns[] = {
    {"DATA", "BLOB", "", "", Y, N, nullptr, A},
    {"KVDATE", "DATE", "", "", Y, N, nullptr, A},
    {"NAME", "NVARCHAR2", "255", "", Y, N, nullptr, A},
    {"TYPE", "NVARCHAR2", "20", "", Y, N, nullptr, A},
    {"WID", "NUMBER", "10", "1", N, N, nullptr, WS},
    {"WFLAGS", "NUMBER", "10", "1", N, N, nullptr, WS},
};
constexpr IndexSpec kFilesIndexes[] = {
    {"NAME", Y, N, "NAME", Y, A},
};
constexpr TableSpec kFiles = {"FILES", kFilesColumns, kFilesIndexes, nullptr, nullptr, kWid};

constexpr ColumnSpec kIdGeneratorColumns[] = {
    {"GROUPID", "NUMBER", "10", "0", N, N, nullptr, A},
    {"NEXTID", "NUMBER", "10", "0", Y, N, nullptr, A},
};
// PRIMARYKEY is just the name of an index here; the table spec below has a null primary-key
// pointer.
constexpr IndexSpec kIdGeneratorIndexes[] = {
    {"PRIMARYKEY", Y, N, "GROUPID", N, A},
};
constexpr TableSpec kIdGenerator = {"IDGENERATOR", kIdGeneratorColumns, kIdGeneratorIndexes, nullptr,
                                    nullptr, kWid};

// A property value holds at most 2,000 characters here.
constexpr ColumnSpec kPropertiesColumns[] = {
    {"NAME", "NVARCHAR2", "50", "", Y, N, nullptr, A},
    {"VALUE", "NVARCHAR2", "2000", "", Y, N, nullptr, A},
};
constexpr IndexSpec kPropertiesIndexes[] = {
    {"PROPERTY", Y, N, "NAME", N, A},
};
constexpr TableSpec kProperties = {"KVPROPERTIES", kPropertiesColumns, kPropertiesIndexes, nullptr,
                                   nullptr, kWid};

// ID1 and RELATION are read by name in the trigger texts of oracle_objects.cc, so renaming either
// column means changing those texts as well.
constexpr ColumnSpec kRelationshipColumns[] = {
    {"ID1", "NUMBER", "10", "0", N, N, nullptr, A},
    {"ID2", "NUMBER", "10", "", N, N, nullptr, A},
    {"RELATION", "NUMBER", "6", "", N, N, nullptr, A},
    {"SEQUENCE", "NUMBER", "10", "0", Y, N, nullptr, A},
    {"WID", "NUMBER", "10", "1", N, N, nullptr, WS},
    {"WFLAGS", "NUMBER", "10", "1", N, N, nullptr, WS},
};
// The first index helps searches that start from ID1; a search by ID2 alone cannot use its leading
// column, hence the second index.
constexpr IndexSpec kRelationshipIndexes[] = {
    {"ID1RELID2", Y, N, "ID1,RELATION,ID2", Y, A},
    {"ID2", N, N, "ID2", Y, A},
};
// AddOracleTriggers finds the table by this exact name. Under another name the model would be
// built without the link triggers and no error code would tell.
constexpr TableSpec kRelationship = {"RELATIONSHIP", kRelationshipColumns, kRelationshipIndexes,
                                     nullptr, nullptr, kWid};

// The tables that the application locks lock on this server.
constexpr ColumnSpec kDummyColumns[] = {
    {"DUMMY", "NVARCHAR2", "1", "", Y, N, nullptr, A},
};
constexpr TableSpec kCriticalRegion = {"CRITICALREGION", kDummyColumns, {}, nullptr, nullptr, kWid};
constexpr TableSpec kSingleThread = {"SINGLETHREAD", kDummyColumns, {}, nullptr, nullptr, kWid};

// There is no index or primary key, so the same NAME can occur in many history rows. TIMESTAMP is
// an Oracle DATE, which counts whole seconds: two rows written within one second can carry the
// same value. ACTIVITY is NCHAR of length 2, so a one-character value is stored with a trailing
// blank.
constexpr ColumnSpec kFilesHistoryColumns[] = {
    {"DATA", "BLOB", "", "", Y, N, nullptr, A},
    {"KVDATE", "DATE", "", "", Y, N, nullptr, A},
    {"NAME", "NVARCHAR2", "255", "", Y, N, nullptr, A},
    {"TYPE", "NVARCHAR2", "20", "", Y, N, nullptr, A},
    {"SNAPSHOT", "NCHAR", "1", "0", Y, N, nullptr, A},
    {"KVVERSION", "NVARCHAR2", "15", "", Y, N, nullptr, A},
    {"IONUM", "NUMBER", "10", "", Y, N, nullptr, A},
    {"KVAUDIT", "NVARCHAR2", "7", "", Y, N, nullptr, A},
    {"ACTIVITY", "NCHAR", "2", "", Y, N, nullptr, A},
    {"TIMESTAMP", "DATE", "", "SYSDATE", N, N, nullptr, A},
    {"CRID", "NVARCHAR2", "40", "", Y, N, nullptr, A},
    {"WID", "NUMBER", "10", "1", N, N, nullptr, WS},
    {"WFLAGS", "NUMBER", "10", "1", N, N, nullptr, WS},
};
constexpr TableSpec kFilesHistory = {"FILES_HISTORY", kFilesHistoryColumns, {}, nullptr, nullptr,
                                     kWid};

// The first fifteen columns repeat ENTITY's, defaults included, without the check.
constexpr ColumnSpec kEntityHistoryColumns[] = {
    {"KVAUDIT", "NVARCHAR2", "7", "", Y, N, nullptr, A},
    {"CLASS", "NUMBER", "6", "0", N, N, nullptr, A},
    {"FROMARROW", "NUMBER", "1", "0", Y, N, nullptr, A},
    {"FROMASSC", "NUMBER", "10", "0", Y, N, nullptr, A},
    {"ID", "NUMBER", "10", "", N, N, nullptr, A},
    {"NAME", "NVARCHAR2", "80", "", Y, N, nullptr, A},
    {"SEQNUM", "NUMBER", "6", "0", N, N, nullptr, A},
    {"PROPERTIES", "NCLOB", "", "", Y, N, nullptr, A},
    {"TOARROW", "NUMBER", "1", "0", Y, N, nullptr, A},
    {"TOASSC", "NUMBER", "10", "0", Y, N, nullptr, A},
    {"TYPE", "NUMBER", "6", "0", N, N, nullptr, A},
    {"UPDATEDATE", "DATE", "", "", Y, N, nullptr, A},
    {"KVGUID", "NVARCHAR2", "64", "", Y, N, nullptr, A},
    {"PROPTYPE", "NUMBER", "6", "", N, N, nullptr, A},
    {"SHORTPROPS", "NVARCHAR2", "2000", "", Y, N, nullptr, A},
    {"SNAPSHOT", "NCHAR", "1", "0", Y, N, nullptr, A},
    {"KVVERSION", "NVARCHAR2", "15", "", Y, N, nullptr, A},
    {"IONUM", "NUMBER", "10", "", Y, N, nullptr, A},
    {"ACTIVITY", "NCHAR", "2", "", Y, N, nullptr, A},
    {"TIMESTAMP", "DATE", "", "SYSDATE", N, N, nullptr, A},
    {"CRID", "NVARCHAR2", "40", "", Y, N, nullptr, A},
    {"CHANGEAUDIT", "NVARCHAR2", "7", "", Y, N, nullptr, A},
    {"WID", "NUMBER", "10", "1", N, N, nullptr, WS},
    {"WFLAGS", "NUMBER", "10", "1", N, N, nullptr, WS},
};
constexpr TableSpec kEntityHistory = {"ENTITY_HISTORY", kEntityHistoryColumns, {}, nullptr, nullptr,
                                      kWid};

// ENTITY stands before ENTITY_FLAGS, whose foreign key refers to it; keep that order so that
// tables created in sequence find their target. These two share kBuildEntity, so that code alone
// does not tell which of them failed.
constexpr TableStep kSteps[] = {
    {&kWorkspaces, kBuildWorkspaces, WS},
    {&kEntity, kBuildEntity, A},
    {&kEntityFlags, kBuildEntity, A},
    {&kErrorLog, kBuildErrorLog, A},
    {&kFiles, kBuildFiles, A},
    {&kIdGenerator, kBuildIdGenerator, A},
    {&kProperties, kBuildProperties, A},
    {&kRelationship, kBuildRelationship, A},
    {&kCriticalRegion, kBuildWorkspaces, A},
    {&kSingleThread, kBuildSingleThread, A},
    {&kFilesHistory, kBuildFilesHistory, A},
    {&kEntityHistory, kBuildEntityHistory, A},
};

// The builders report a plain -1, which is replaced here by a code naming the part that failed.
// The sequence, types and routines go into separate lists of the model, so their order affects
// which failure is reported first; the triggers must follow the table steps, because they look for
// RELATIONSHIP among the finished tables.
int32_t BuildSteps(SchemaModel& schema, uint32_t flags) {
  if (int32_t code = AddTableSteps(schema, kSteps, flags); code != 0) return code;
  if (AddOracleWorkspaceSequence(&schema, flags) != 0) return kBuildSequence;
  if (AddOracleWorkspaceTypes(&schema, flags) != 0) return kBuildObjectTypes;
  if (AddOracleRoutines(&schema, flags) != 0) return kBuildRoutines;
  if (AddOracleTriggers(&schema, flags) != 0) return kBuildTriggers;
  return 0;
}

}  // namespace

SchemaModelPtr BuildOracleSchema(int32_t* result, uint32_t flags) {
  return BuildSchema(result, flags, BuildSteps);
}

}  // namespace kvadoio
