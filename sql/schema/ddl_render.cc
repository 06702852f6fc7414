#include "schema/ddl_render.h"

#include <cstdio>
#include <vector>

#include "kvappcore/kvdesign_io.h"
#include "kvappcore/strings.h"
#include "kvcom/hresult.h"
#include "kvui/ui.h"
#include "schema/script_file.h"

namespace kvadoio {

namespace {

enum : unsigned { kStatementFailedText = 28971, kComErrorText = 28980 };

constexpr int kRefused = -1;

// Until the runtime's statement runner is linked in, statements run here the
// way it runs them: no records, and a message on a provider error.
int ExecuteOnConnection(const std::string& statement, const kvado::ConnectionPtr& connection) {
  try {
    connection->Execute(statement, nullptr, kvado::adExecuteNoRecords);
    return 0;
  } catch (const kvcom::ComError& e) {
    char text[2048];
    KVXResFormatString(text, sizeof text, kStatementFailedText, e.Source().c_str(),
                       e.Description().c_str(), statement.c_str());
    MessageBoxA(nullptr, text, lpszProductName(), MB_OK);
    return -1;
  }
}

// The last step of every emitter: run on the connection, or append to the
// script with `scriptTail` before the terminator.
int Emit(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
         const std::string& statement, const char* scriptTail = "") {
  if (connection) return ExecuteOnConnection(statement, connection);
  return AppendScriptText(handle, statement + scriptTail, 0);
}

bool AllPlain(const std::vector<std::string>& names) {
  for (const auto& n : names) {
    if (!IsPlainSchemaName(n)) return false;
  }
  return true;
}

bool TablePlain(const SchemaTable& table) {
  if (!IsPlainSchemaName(table.name)) return false;
  for (const auto& c : table.columns) {
    if (!IsPlainSchemaName(c->name)) return false;
  }
  for (const auto& i : table.indexes) {
    if (!IsPlainSchemaName(i->name)) return false;
    for (const auto& c : i->columns) {
      if (!IsPlainSchemaName(c->name)) return false;
    }
  }
  for (const auto& k : table.primaryKeys) {
    if (!IsPlainSchemaName(k->name) || !AllPlain(k->columns)) return false;
  }
  for (const auto& k : table.foreignKeys) {
    if (k->mustNotExist != 0) continue;
    if (!IsPlainSchemaName(k->name) || !IsPlainSchemaName(k->referencedTable) ||
        !AllPlain(k->columns) || !AllPlain(k->referencedColumns)) {
      return false;
    }
  }
  return true;
}

std::string ColumnList(const std::vector<std::string>& names) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) list += (i == 0 ? "" : ", ") + names[i];
  return list;
}

enum class Dialect { SqlServer, Oracle };

std::string ColumnClause(Dialect d, const SchemaTable& table, const SchemaColumn& column) {
  const std::string typeKey = schema_key::DataType();
  const std::string sizeKey = schema_key::Size();
  const std::string nullKey = schema_key::Nullable();
  const std::string identityKey = schema_key::Identity();
  std::string text = d == Dialect::Oracle ? "\r\n " : "";
  text += column.name + " ";
  for (const auto& p : column.properties) {
    const std::string& v = p->value;
    if (p->key == typeKey) {
      text += v;
    } else if (p->key == sizeKey) {
      if (!v.empty()) text += "(" + v + ")";
    } else if (p->key == schema_key::kDefaultValue) {
      if (!v.empty()) text += " DEFAULT " + v;
    } else if (p->key == nullKey) {
      text += SchemaTrue(v) ? " NULL" : " NOT NULL";
    } else if (p->key == identityKey) {
      if (d == Dialect::SqlServer && SchemaTrue(v)) text += " IDENTITY";
    } else if (p->key == schema_key::kCheckConstraint) {
      if (v.empty()) continue;
      text += " CONSTRAINT CK_" + table.name + "_" + column.name + " CHECK ";
      text += d == Dialect::Oracle ? "(" + v + ")" : v;
    }
  }
  return text;
}

std::string CreateTableText(Dialect d, const SchemaTable& table) {
  std::string text = "CREATE TABLE " + table.name + " (";
  for (const auto& c : table.columns) text += ColumnClause(d, table, *c) + ",";
  for (const auto& k : table.primaryKeys) {
    text += " CONSTRAINT \"" + k->name + "\" PRIMARY KEY (" + ColumnList(k->columns) + ") ,";
  }
  for (const auto& k : table.foreignKeys) {
    if (k->mustNotExist != 0) continue;
    text += " CONSTRAINT " + k->name + " FOREIGN KEY (" + ColumnList(k->columns) + ") REFERENCES " +
            k->referencedTable + "(" + ColumnList(k->referencedColumns) + ")";
    for (const auto& p : k->properties) text += " " + p->key + " " + p->value;
    text += ",";
  }
  text.pop_back();
  return text + ")";
}

std::string CreateIndexText(Dialect d, const SchemaTable& table, const SchemaIndex& index) {
  const std::string clusteredKey = schema_key::Clustered();
  std::string text = "CREATE";
  for (const auto& p : index.properties) {
    if (p->key == schema_key::kUnique && SchemaTrue(p->value)) text += " UNIQUE";
    if (p->key == clusteredKey && SchemaTrue(p->value)) text += " CLUSTERED";
  }
  text += " INDEX " + index.name + " ON " + table.name + "(";
  for (const auto& c : index.columns) text += (d == Dialect::Oracle ? "\r\n " : "") + c->name + ",";
  text.pop_back();
  return text + ")";
}

int EmitTable(Dialect d, EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
              const SchemaTable& table) {
  if (!TablePlain(table)) return kRefused;
  int rc = Emit(handle, connection, CreateTableText(d, table));
  if (rc != 0) return rc;
  // An Oracle trigger in a script needs the block ended by a lone slash.
  const char* triggerTail = d == Dialect::Oracle ? "/\r\n" : "";
  for (const auto& t : table.triggers) {
    rc = Emit(handle, connection, t->text, triggerTail);
    if (rc != 0) return rc;
  }
  for (const auto& i : table.indexes) {
    rc = Emit(handle, connection, CreateIndexText(d, table, *i));
    if (rc != 0) return rc;
  }
  return 0;
}

void ShowComError(const kvcom::ComError& e) {
  char text[2048];
  KVXResFormatString(text, sizeof text, kComErrorText, e.Source().c_str(), e.Description().c_str());
  MessageBoxA(nullptr, text, lpszProductName(), MB_OK);
}

}  // namespace

bool IsPlainSchemaName(const std::string& name) {
  if (name.empty() || name.size() > 128) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

std::string SqlServerColumnClause(const SchemaTable& table, const SchemaColumn& column) {
  return ColumnClause(Dialect::SqlServer, table, column);
}

std::string OracleColumnClause(const SchemaTable& table, const SchemaColumn& column) {
  return ColumnClause(Dialect::Oracle, table, column);
}

int EmitSqlServerCreateTable(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                             const SchemaTable& table) {
  try {
    return EmitTable(Dialect::SqlServer, handle, connection, table);
  } catch (...) {
    return -1;
  }
}

int EmitSqlServerTables(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                        const SchemaModel& schema) {
  for (const auto& t : schema.tables) {
    int rc = EmitSqlServerCreateTable(handle, connection, *t);
    if (rc != 0) return rc;
  }
  return 0;
}

int EmitSqlServerRoutines(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                          const SchemaModel& schema) {
  try {
    for (const auto& r : schema.routines) {
      int rc = Emit(handle, connection, r->text);
      if (rc != 0) return rc;
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

int EmitOracleCreateTable(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                          const SchemaTable& table) {
  try {
    return EmitTable(Dialect::Oracle, handle, connection, table);
  } catch (const kvcom::ComError& e) {
    ShowComError(e);
    return -1;
  }
}

int EmitOracleTables(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                     const SchemaModel& schema) {
  for (const auto& t : schema.tables) {
    int rc = EmitOracleCreateTable(handle, connection, *t);
    if (rc != 0) return rc;
  }
  return 0;
}

int EmitOracleRoutines(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                       const SchemaModel& schema) {
  try {
    for (const auto& r : schema.routines) {
      int rc = Emit(handle, connection, "CREATE " + r->text, "\r\n");
      if (rc != 0) return rc;
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

std::string SequenceDdlText(const SchemaSequence& sequence) {
  const char* order = sequence.order != 0 ? "ORDER" : "NOORDER";
  const char* cycle = sequence.cycle != 0 ? "CYCLE" : "NOCYCLE";
  const char* format =
      "     CREATE SEQUENCE \"%s\" \r\n     MINVALUE %d \r\n     INCREMENT BY %d \r\n     CACHE %d "
      "\r\n     %s  \r\n     %s \r\n";
  int size = std::snprintf(nullptr, 0, format, sequence.name.c_str(), sequence.minimum,
                           sequence.increment, sequence.cache, order, cycle);
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, sequence.name.c_str(), sequence.minimum,
                sequence.increment, sequence.cache, order, cycle);
  text.resize(static_cast<size_t>(size));
  return text;
}

int EmitSchemaSequences(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                        const SchemaModel& schema) {
  try {
    for (const auto& s : schema.sequences) {
      if (!IsPlainSchemaName(s->name)) return kRefused;
      int rc = Emit(handle, connection, SequenceDdlText(*s));
      if (rc != 0) return rc;
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

int EmitSchemaTypes(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                    const SchemaModel& schema) {
  try {
    for (const auto& t : schema.objectTypes) {
      int rc = Emit(handle, connection, "CREATE " + t->text);
      if (rc != 0) return rc;
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // namespace kvadoio
