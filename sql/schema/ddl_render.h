// Rendering of a schema model as SQL statements, SQL Server or Oracle, onto
// one of two targets: a database connection, or the script file named by the
// handle's project-name field. An empty connection selects the script.
//
// Every emitter stops at the first statement that does not give 0 and returns
// that result: 0 done; -1 a statement failed on the connection (its message
// already shown), a name was refused, or an exception was caught; -2 a script
// file operation failed.
//
// Each name that enters a statement (table, column, index, key and referenced
// names, sequence names) must be a plain identifier; a model that holds any
// other name is refused with -1 before its statement is sent or written.
#pragma once
#include <string>

#include "kvado/ado.h"
#include "kvdbio/handle.h"
#include "schema/schema_model.h"

namespace kvadoio {

int EmitSqlServerTables(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                        const SchemaModel& schema);
// The CREATE TABLE, then the table's triggers, then its indexes.
int EmitSqlServerCreateTable(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                             const SchemaTable& table);
std::string SqlServerColumnClause(const SchemaTable& table, const SchemaColumn& column);
// Each routine's text, unchanged.
int EmitSqlServerRoutines(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                          const SchemaModel& schema);

int EmitOracleTables(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                     const SchemaModel& schema);
// A COM error gives -1 after a message; any other exception reaches the caller.
int EmitOracleCreateTable(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                          const SchemaTable& table);
std::string OracleColumnClause(const SchemaTable& table, const SchemaColumn& column);
// "CREATE " and each routine's text.
int EmitOracleRoutines(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                       const SchemaModel& schema);
int EmitSchemaSequences(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                        const SchemaModel& schema);
std::string SequenceDdlText(const SchemaSequence& sequence);
// "CREATE " and each object type's text.
int EmitSchemaTypes(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                    const SchemaModel& schema);

// The grants block for the role KVUSER over the objects of the schema that the
// handle's connect string names ("Initial Catalog"; none: the empty name). On a
// connection it runs as one command and gives 0, or -2 after a message on a
// provider error; into the script it gives AppendScriptText's result. A schema
// name that is not a plain identifier is refused with -2.
int EmitOracleGrants(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection);
std::string OracleGrantsText(const std::string& schemaName);

// A name that may enter a statement: a letter or "_", then letters, digits and
// "_", at most 128 characters.
bool IsPlainSchemaName(const std::string& name);

}  // namespace kvadoio
