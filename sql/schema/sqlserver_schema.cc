/*
 * Describes the tables that a SQL Server repository is expected to have, as constant data, and
 * turns them into a schema model. Column, index and key lists are gathered into one spec per
 * table, and kSteps puts the specs in order with the variant each belongs to. BuildSqlServerSchema
 * passes BuildSteps to the common builder; BuildSteps adds the tables, then the routines, then the
 * triggers, which are hung on tables already in the model. The flags choose the variants
 * throughout, so one set of specs serves the plain, workspace and optimised forms.
 */
#include "schema/sqlserver_schema.h"

#include "schema/sqlserver_routines.h"

namespace kvadoio {

namespace {

// Short names keep each row of the specs on one line; the rows are positional, so a swapped Y and
// N still compiles.
constexpr bool Y = true;
constexpr bool N = false;
// A marks what every form of the schema has. WS and OPT rows belong to one variant each, so a
// single column or index can vary without a second copy of its table.
constexpr Variant A = Variant::Always;
constexpr Variant WS = Variant::Workspaces;
constexpr Variant OPT = Variant::Optimised;
// Each table spec ends with this name, even where the table has no such column. The column rows
// spell "WID" themselves, so a rename has to change both.
constexpr const char* kWid = "WID";

// Column: name, type, size, default, NULL, identity, check, variant.

constexpr ColumnSpec kWorkspacesColumns[] = {
    {"ID", "int", "", "", N, Y, nullptr, A},
    {"Name", "nvarchar", "80", "", N, N, nullptr, A},
    {"ParentID", "int", "", "", N, N, nullptr, A},
    {"Baseline", "bit", "", "0", N, N, nullptr, A},
    {"CreatedBy", "nvarchar", "80", "", N, N, nullptr, A},
    {"CreatedOn", "datetime", "", "", N, N, nullptr, A},
    {"ModifiedBy", "nvarchar", "80", "", N, N, nullptr, A},
    {"ModifiedOn", "datetime", "", "", N, N, nullptr, A},
    {"Description", "nvarchar", "2000", "", Y, N, nullptr, A},
};
// The columns of an index are one comma-separated text in key order: here ParentID leads, so the
// index serves a search for the names under one parent. The flag before the variant is Y only in
// tables that declare a WID column, which this one does not.
constexpr IndexSpec kWorkspacesIndexes[] = {
    {"ParentAndName", Y, N, "ParentID,Name", N, A},
};
constexpr TableSpec kWorkspaces = {"Workspaces", kWorkspacesColumns, kWorkspacesIndexes, nullptr,
                                   nullptr, kWid};

// Without workspaces the table has 15 columns, with them 17. WID and WFlags are NOT NULL with
// default 1, so an insert that does not name them still succeeds. The check on PropType admits 1,
// 2 and 3, and the server refuses 4; a NULL would pass a check in SQL, so it is the NOT NULL that
// keeps it out.
constexpr ColumnSpec kEntityColumns[] = {
    {"Audit", "nvarchar", "7", "", Y, N, nullptr, A},
    {"Class", "smallint", "", "0", N, N, nullptr, A},
    {"FromArrow", "bit", "", "0", Y, N, nullptr, A},
    {"FromAssc", "int", "", "0", Y, N, nullptr, A},
    {"ID", "int", "", "", N, N, nullptr, A},
    {"Name", "nvarchar", "80", "", Y, N, nullptr, A},
    {"SeqNum", "smallint", "", "0", N, N, nullptr, A},
    {"Properties", "ntext", "", "", Y, N, nullptr, A},
    {"ToArrow", "bit", "", "0", Y, N, nullptr, A},
    {"ToAssc", "int", "", "0", Y, N, nullptr, A},
    {"Type", "smallint", "", "0", N, N, nullptr, A},
    {"UpdateDate", "datetime", "", "", Y, N, nullptr, A},
    {"KVGuid", "nvarchar", "64", "", Y, N, nullptr, A},
    {"PropType", "smallint", "", "", N, N, "([PropType] = 2 or ([PropType] = 3 or [PropType] = 1))", A},
    {"ShortProps", "nvarchar", "2000", "", Y, N, nullptr, A},
    {"WID", "int", "", "1", N, N, nullptr, WS},
    {"WFlags", "int", "", "1", N, N, nullptr, WS},
};
// ClassType repeats the two leading columns of ClassTypeNameID as a narrower index and exists only
// in the optimised variant.
constexpr IndexSpec kEntityIndexes[] = {
    {"ClassTypeNameID", Y, N, "Class,Type,Name,ID", Y, A},
    {"ID", Y, N, "ID", Y, A},
    {"KVGuid", N, N, "KVGuid", N, A},
    {"ClassType", N, N, "Class,Type", N, OPT},
};
// SQL Server wants constraint names unique within a schema, whereas index names need to differ
// only within their table, which is why "ID" and "ClassType" can occur again below.
constexpr PrimaryKeySpec kEntityPrimaryKey = {"PK_ID", "ID", Y};
// AddSqlServerTriggers finds this table by the exact name "Entity". Under another name its
// triggers would be left out without an error.
constexpr TableSpec kEntity = {"Entity", kEntityColumns, kEntityIndexes, &kEntityPrimaryKey, nullptr,
                               kWid};

// Of the tables that take WID, this is the one without WFlags.
constexpr ColumnSpec kEntityFlagsColumns[] = {
    {"ToBeSentToNORVA", "int", "", "0", N, N, nullptr, A},
    {"SentToNORVA", "int", "", "0", N, N, nullptr, A},
    {"NORVALinkIn", "int", "", "0", N, N, nullptr, A},
    {"NORVALinkOut", "int", "", "0", N, N, nullptr, A},
    {"DDID", "int", "", "", N, N, nullptr, A},
    {"WID", "int", "", "1", N, N, nullptr, WS},
};
constexpr IndexSpec kEntityFlagsIndexes[] = {
    {"DDID", Y, N, "DDID", Y, A},
};
// SQL Server accepts a foreign key only against columns that a primary key or unique index covers,
// so this one depends on the keys of Entity. DDID and Entity's ID must also keep the same type,
// int.
constexpr ForeignKeySpec kEntityFlagsForeignKey = {"ENTITY_FLAGS_DDID", "DDID", "Entity", "ID", Y, Y};
constexpr TableSpec kEntityFlags = {"Entity_Flags", kEntityFlagsColumns, kEntityFlagsIndexes, nullptr,
                                    &kEntityFlagsForeignKey, kWid};

// MessageId is numbered by the server, as is the ID of Workspaces; no other column here is an
// identity, so the remaining ids have to come from whoever inserts the row.
constexpr ColumnSpec kErrorLogColumns[] = {
    {"MessageId", "int", "", "", N, Y, nullptr, A},
    {"Date", "datetime", "", "", N, N, nullptr, A},
    {"Message", "nvarchar", "255", "", Y, N, nullptr, A},
    {"UserId", "nvarchar", "16", "", Y, N, nullptr, A},
    {"Version", "nvarchar", "8", "", N, N, nullptr, A},
};
// The braces stand for an empty index list, and the two nulls for no primary and no foreign key.
constexpr TableSpec kErrorLog = {"Error_Log", kErrorLogColumns, {}, nullptr, nullptr, kWid};

constexpr ColumnSpec kFilesColumns[] = {
    {"Data", "image", "", "", Y, N, nullptr, A},
    {"Date", "datetime", "", "", Y, N, nullptr, A},
    {"Name", "nvarchar", "255", "", Y, N, nullptr, A},
    {"Type", "nvarchar", "20", "", Y, N, nullptr, A},
    {"WID", "int", "", "1", N, N, nullptr, WS},
    {"WFlags", "int", "", "1", N, N, nullptr, WS},
};
// A name of 255 nvarchar characters takes 510 bytes, within the 900 that SQL Server allows for a
// clustered key.
constexpr IndexSpec kFilesIndexes[] = {
    {"Name", Y, Y, "Name", Y, A},
};
constexpr TableSpec kFiles = {"Files", kFilesColumns, kFilesIndexes, nullptr, nullptr, kWid};

constexpr ColumnSpec kIdGeneratorColumns[] = {
    {"GroupId", "int", "", "0", N, N, nullptr, A},
    {"NextId", "int", "", "0", Y, N, nullptr, A},
};
// In spite of its name this is an entry in the index list; the table spec leaves its primary key
// null.
constexpr IndexSpec kIdGeneratorIndexes[] = {
    {"PrimaryKey", Y, N, "GroupId", N, A},
};
constexpr TableSpec kIdGenerator = {"IdGenerator", kIdGeneratorColumns, kIdGeneratorIndexes, nullptr,
                                    nullptr, kWid};

constexpr ColumnSpec kPropertiesColumns[] = {
    {"Name", "nvarchar", "50", "", Y, N, nullptr, A},
    {"Value", "ntext", "", "", Y, N, nullptr, A},
};
// The key is Name because Value is ntext, a type SQL Server does not accept as an index key.
constexpr IndexSpec kPropertiesIndexes[] = {
    {"Property", Y, N, "Name", N, A},
};
constexpr TableSpec kProperties = {"KVProperties", kPropertiesColumns, kPropertiesIndexes, nullptr,
                                   nullptr, kWid};

constexpr ColumnSpec kRelationshipColumns[] = {
    {"ID1", "int", "", "0", N, N, nullptr, A},
    {"ID2", "int", "", "", N, N, nullptr, A},
    {"Relation", "smallint", "", "", N, N, nullptr, A},
    {"Sequence", "int", "", "0", Y, N, nullptr, A},
    {"WID", "int", "", "1", N, N, nullptr, WS},
    {"WFlags", "int", "", "1", N, N, nullptr, WS},
};
// The first index answers searches that start from ID1. ID2 comes last in it and cannot lead a
// search there, so the opposite direction needs the second index.
constexpr IndexSpec kRelationshipIndexes[] = {
    {"ID1RelId2", Y, Y, "ID1,Relation,ID2", Y, A},
    {"ID2", N, N, "ID2", Y, A},
};
// The relationship triggers are matched by this exact name too.
constexpr TableSpec kRelationship = {"Relationship", kRelationshipColumns, kRelationshipIndexes,
                                     nullptr, nullptr, kWid};

// The first four columns repeat those of Files and must follow changes made there. TimeStamp is a
// datetime filled by getdate(), so a row inserted without it gets the server's clock.
constexpr ColumnSpec kFilesHistoryColumns[] = {
    {"Data", "image", "", "", Y, N, nullptr, A},
    {"Date", "datetime", "", "", Y, N, nullptr, A},
    {"Name", "nvarchar", "255", "", Y, N, nullptr, A},
    {"Type", "nvarchar", "20", "", Y, N, nullptr, A},
    {"Snapshot", "bit", "", "0", Y, N, nullptr, A},
    {"KVVersion", "nvarchar", "15", "", Y, N, nullptr, A},
    {"IONum", "int", "", "", Y, N, nullptr, A},
    {"Audit", "nvarchar", "7", "", Y, N, nullptr, A},
    {"Activity", "nchar", "2", "", Y, N, nullptr, A},
    {"TimeStamp", "datetime", "", "getdate()", N, N, nullptr, A},
    {"CRID", "nvarchar", "40", "", Y, N, nullptr, A},
    {"WID", "int", "", "1", N, N, nullptr, WS},
    {"WFlags", "int", "", "1", N, N, nullptr, WS},
};
// There is no index or key, so several rows may carry the same file name, one for each recorded
// state.
constexpr TableSpec kFilesHistory = {"Files_History", kFilesHistoryColumns, {}, nullptr, nullptr,
                                     kWid};

// The first fifteen columns repeat Entity's, without defaults or check.
constexpr ColumnSpec kEntityHistoryColumns[] = {
    {"Audit", "nvarchar", "7", "", Y, N, nullptr, A},
    {"Class", "smallint", "", "", N, N, nullptr, A},
    {"FromArrow", "bit", "", "", Y, N, nullptr, A},
    {"FromAssc", "int", "", "", Y, N, nullptr, A},
    {"ID", "int", "", "", N, N, nullptr, A},
    {"Name", "nvarchar", "80", "", Y, N, nullptr, A},
    {"SeqNum", "smallint", "", "", N, N, nullptr, A},
    {"Properties", "ntext", "", "", Y, N, nullptr, A},
    {"ToArrow", "bit", "", "", Y, N, nullptr, A},
    {"ToAssc", "int", "", "", Y, N, nullptr, A},
    {"Type", "smallint", "", "", N, N, nullptr, A},
    {"UpdateDate", "datetime", "", "", Y, N, nullptr, A},
    {"KVGuid", "nvarchar", "64", "", Y, N, nullptr, A},
    {"PropType", "smallint", "", "", N, N, nullptr, A},
    {"ShortProps", "nvarchar", "2000", "", Y, N, nullptr, A},
    {"Snapshot", "bit", "", "0", Y, N, nullptr, A},
    {"KVVersion", "nvarchar", "15", "", Y, N, nullptr, A},
    {"IONum", "int", "", "", Y, N, nullptr, A},
    {"Activity", "nchar", "2", "", Y, N, nullptr, A},
    {"TimeStamp", "datetime", "", "getdate()", N, N, nullptr, A},
    {"CRID", "nvarchar", "40", "", Y, N, nullptr, A},
    {"ChangeAudit", "nvarchar", "7", "", Y, N, nullptr, A},
    {"WID", "int", "", "1", N, N, nullptr, WS},
    {"WFlags", "int", "", "1", N, N, nullptr, WS},
};
// Audit is already taken by the column repeated from Entity, so the history's own is ChangeAudit;
// Files has no Audit, and its history can use the plain name. ID carries no key here, since one
// entity may have many history rows.
constexpr TableSpec kEntityHistory = {"Entity_History", kEntityHistoryColumns, {}, nullptr, nullptr,
                                      kWid};

// The optimised variant's tables never take WID or WFlags.

constexpr ColumnSpec kMetaDataColumns[] = {
    {"Class", "smallint", "", "", N, N, nullptr, A},
    {"Type", "smallint", "", "", N, N, nullptr, A},
    {"Name", "nvarchar", "80", "", Y, N, nullptr, A},
    {"MetaItem", "xml", "", "", Y, N, nullptr, A},
    {"DefinedByDef", "smallint", "", "", Y, N, nullptr, A},
    {"CompleteReferorClass", "smallint", "", "", Y, N, nullptr, A},
    {"CompleteReferorType", "smallint", "", "", Y, N, nullptr, A},
};
constexpr IndexSpec kMetaDataIndexes[] = {
    {"ClassType", Y, Y, "Class,Type", N, A},
};
constexpr TableSpec kMetaData = {"MetaData", kMetaDataColumns, kMetaDataIndexes, nullptr, nullptr,
                                 kWid};

// The two nvarchar(2000) columns alone can fill 8000 of the 8060 bytes of a row in its page; SQL
// Server moves what exceeds that to overflow pages.
constexpr ColumnSpec kEntityXmlColumns[] = {
    {"ID", "int", "", "", N, N, nullptr, A},
    {"PropertiesXML", "xml", "", "", Y, N, nullptr, A},
    {"RelatedItemXML", "xml", "", "", Y, N, nullptr, A},
    {"PermittedToRead", "nvarchar", "2000", "", Y, N, nullptr, A},
    {"PermittedToWrite", "nvarchar", "2000", "", Y, N, nullptr, A},
};
constexpr IndexSpec kEntityXmlIndexes[] = {
    {"ID", Y, N, "ID", N, A},
};
constexpr TableSpec kEntityXml = {"Entityxml", kEntityXmlColumns, kEntityXmlIndexes, nullptr, nullptr,
                                  kWid};

constexpr ColumnSpec kRoleAccessColumns[] = {
    {"UserID", "nvarchar", "255", "", N, N, nullptr, A},
    {"Class", "smallint", "", "", N, N, nullptr, A},
    {"Type", "smallint", "", "", N, N, nullptr, A},
};
// The index holds all three columns of the table. Its key can reach 510 + 2 + 2 = 514 bytes.
constexpr IndexSpec kRoleAccessIndexes[] = {
    {"UserClassType", Y, Y, "UserID,Class,Type", N, A},
};
constexpr TableSpec kRoleAccess = {"RoleAccess", kRoleAccessColumns, kRoleAccessIndexes, nullptr,
                                   nullptr, kWid};

constexpr ColumnSpec kILAccessColumns[] = {
    {"UserID", "nvarchar", "255", "", N, N, nullptr, A},
    {"GroupID", "nvarchar", "80", "", N, N, nullptr, A},
};
// The key can reach 510 + 160 = 670 bytes. Within a 900-byte limit UserID could grow to 370
// characters, as (900 - 160) / 2 = 370.
constexpr IndexSpec kILAccessIndexes[] = {
    {"UserGroup", Y, Y, "UserID,GroupID", N, A},
};
constexpr TableSpec kILAccess = {"ILAccess", kILAccessColumns, kILAccessIndexes, nullptr, nullptr,
                                 kWid};

constexpr ColumnSpec kUserViewsColumns[] = {
    {"UserID", "nvarchar", "255", "", N, N, nullptr, A},
    {"ViewID", "nvarchar", "80", "", N, N, nullptr, A},
};
constexpr IndexSpec kUserViewsIndexes[] = {
    {"UserView", Y, Y, "UserID,ViewID", N, A},
};
constexpr TableSpec kUserViews = {"UserViews", kUserViewsColumns, kUserViewsIndexes, nullptr, nullptr,
                                  kWid};

// Entity stands before Entity_Flags, whose foreign key refers to it. The two share one build code,
// as do MetaData and Entityxml, so these codes name a group and not a single table.
constexpr TableStep kSteps[] = {
    {&kWorkspaces, kBuildWorkspaces, WS},
    {&kEntity, kBuildEntity, A},
    {&kEntityFlags, kBuildEntity, A},
    {&kErrorLog, kBuildErrorLog, A},
    {&kFiles, kBuildFiles, A},
    {&kIdGenerator, kBuildIdGenerator, A},
    {&kProperties, kBuildProperties, A},
    {&kRelationship, kBuildRelationship, A},
    {&kFilesHistory, kBuildFilesHistory, A},
    {&kEntityHistory, kBuildEntityHistory, A},
    {&kMetaData, kBuildMetaData, OPT},
    {&kEntityXml, kBuildMetaData, OPT},
    {&kRoleAccess, kBuildRoleAccess, OPT},
    {&kILAccess, kBuildILAccess, OPT},
    {&kUserViews, kBuildUserViews, OPT},
};

int32_t BuildSteps(SchemaModel& schema, uint32_t flags) {
  // A nonzero code from the table steps is passed on as it is and ends the build before any
  // routine is added.
  if (int32_t code = AddTableSteps(schema, kSteps, flags); code != 0) return code;
  // The call answers -1 for whatever it caught, such as a routine without an embedded text, and
  // the step's own code replaces it here.
  if (AddSqlServerRoutines(&schema, flags) != 0) return kBuildRoutines;
  // This has to follow the tables: it walks the model's table list, and on an empty list it would
  // add nothing and still return 0.
  if (AddSqlServerTriggers(&schema, flags) != 0) return kBuildTriggers;
  return 0;
}

}  // namespace

// Only the step function is particular to SQL Server; the result pointer and the flags go through
// unchanged, and the caller owns the returned model.
SchemaModelPtr BuildSqlServerSchema(int32_t* result, uint32_t flags) {
  return BuildSchema(result, flags, BuildSteps);
}

}  // namespace kvadoio
