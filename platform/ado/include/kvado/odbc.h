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

#include "kvcom/hresult.h"

namespace kvado::odbc {

// Raises ComError(adErrProviderNotFound) for a provider it does not know.
std::string connection_string(const std::string& ado_connect, const std::string& user = {},
                              const std::string& password = {});
// HYT00 and HYT01: DB_E_TIMEOUT; class 23: DB_E_INTEGRITYVIOLATION; classes 42
// and 37: DB_E_ERRORSINCOMMAND; anything else E_FAIL.
HRESULT hresult_for_sqlstate(const std::string& sql_state);
// "Name;1" without its group number 1; other texts unchanged.
std::string procedure_name(const std::string& command_text);
// The ODBC call of a stored procedure: "{? = call Name(?, ?)}" when the first
// parameter is the return value, "{call Name(?, ?)}" otherwise.
std::string call_text(const std::string& command_text, size_t parameters, bool first_is_return);

}  // namespace kvado::odbc
