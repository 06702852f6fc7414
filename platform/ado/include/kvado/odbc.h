// The ODBC provider's mappings, exposed for tests and diagnostics.
//
// Connect strings: a string that names its own Driver=, DSN= or FileDSN= goes
// to ODBC as it is, less the items only ADO knows (Provider, Persist Security
// Info, OLE DB Services, ChunkSize). Otherwise the provider names the server:
// "SQLOLEDB..." uses the driver in setting [ADO] ODBCDriverSQLServer (default
// "ODBC Driver 18 for SQL Server") with Server, Database, UID and PWD;
// "MSDAORA..." and "OraOLEDB..." use [ADO] ODBCDriverOracle (default "Oracle")
// with DBQ, UID and PWD. [ADO] ODBCOptionsSQLServer and ODBCOptionsOracle add
// items of their own (for example "TrustServerCertificate=yes").
#pragma once
#include <string>

#include "kvado/enums.h"
#include "kvcom/hresult.h"

namespace kvado::odbc {

// Raises ComError(adErrProviderNotFound) for a provider it does not know.
std::string connection_string(const std::string& ado_connect, const std::string& user = {},
                              const std::string& password = {});
// DB_E_TIMEOUT for time-outs and lock waits: HYT00, HYT01, S1T00, PostgreSQL's
// 57014 and 55P03, and under a general SQLSTATE (HY000, S1000, HY008) the
// native codes 1205 and 3024 (MySQL, MariaDB), 1013 and 54 (Oracle's ORA-01013
// and ORA-00054); DB_E_INTEGRITYVIOLATION for class 23; DB_E_ERRORSINCOMMAND for
// classes 42 and 37; anything else E_FAIL. Settings [ADO] ODBCTimeoutErrors and
// ODBCIntegrityErrors add native codes of another driver (a list such as
// "1222, 1204"), whatever their SQLSTATE.
HRESULT hresult_for_sqlstate(const std::string& sql_state, int32_t native_error = 0);
// The ODBC type a text parameter is bound as: SQL_VARCHAR for adChar and
// adVarChar, SQL_WVARCHAR for the wide types and for every text type when
// wide_text (the command property "NDatatype" 1); the long forms for the long
// types and for values past 4000 characters.
short text_parameter_type(DataTypeEnum type, size_t length, bool wide_text);
// "Name;1" without its group number 1; other texts unchanged.
std::string procedure_name(const std::string& command_text);
// The ODBC call of a stored procedure: "{? = call Name(?, ?)}" when the first
// parameter is the return value, "{call Name(?, ?)}" otherwise.
std::string call_text(const std::string& command_text, size_t parameters, bool first_is_return);

}  // namespace kvado::odbc
