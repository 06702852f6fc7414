/*
 * Turns a schema model into SQL Server or Oracle DDL and sends out each statement as soon as it is
 * built. With a connection the statement is executed; with an empty one it is appended to the
 * handle's script, so the same emitters serve both uses. Tables share one renderer that takes the
 * dialect as an argument, while routines, sequences and types have short loops of their own. The
 * emitters stop at the first nonzero code and return it, and they do not undo statements already
 * sent. Foreign keys are written inside CREATE TABLE, so the model must list a referenced table
 * before the tables that point to it.
 */
#include "schema/ddl_render.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "kvappcore/kvdesign_io.h"
#include "kvadoio/kvadoio.h"
#include "kvcom/hresult.h"
#include "kvui/ui.h"
#include "runtime/connect_string.h"
#include "runtime/error_path.h"
#include "runtime/texts.h"
#include "schema/script_file.h"

namespace kvadoio {

namespace {

// The same value comes back when an emitter catches an exception, so a caller cannot tell a
// refused name from a failure by the code.
constexpr int kRefused = -1;

// The last step of every emitter: run on the connection, or append to the
// script with `scriptTail` before the terminator.
int Emit(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
         const std::string& statement, const char* scriptTail = "") {
  // The connection alone decides the target. The tail is left out here because it is script
  // punctuation that a server would not accept as part of the statement.
  if (connection) return ExecuteSchemaStatement(statement, connection);
  return AppendScriptText(handle, statement + scriptTail, 0);
}

// An empty list passes.
bool AllPlain(const std::vector<std::string>& names) {
  for (const auto& n : names) {
    if (!IsPlainSchemaName(n)) return false;
  }
  return true;
}

// Names go into the statements as they stand, mostly without quotes. The whole table is therefore
// checked before the first statement is sent, and one bad index name refuses it before anything
// has been created.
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
    // CreateTableText leaves such keys out, so their names do not matter. The two tests must stay
    // alike, or a key could be written whose names were not checked here.
    if (k->mustNotExist != 0) continue;
    if (!IsPlainSchemaName(k->name) || !IsPlainSchemaName(k->referencedTable) ||
        !AllPlain(k->columns) || !AllPlain(k->referencedColumns)) {
      return false;
    }
  }
  return true;
}

// The names ID and WID give "ID, WID"; an empty list gives an empty string.
std::string ColumnList(const std::vector<std::string>& names) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) list += (i == 0 ? "" : ", ") + names[i];
  return list;
}

// The dialects differ in line breaks, identity columns, the parentheses of check constraints and
// the trigger ending in scripts.
enum class Dialect { SqlServer, Oracle };

// Writes the properties in the order the column holds them, so the model must keep the type before
// the size and the size before the rest. A column Name with type varchar, size 80 and a false
// nullable value becomes "Name varchar(80) NOT NULL".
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
      // A column without this property gets neither word, which leaves the choice to the server's
      // default.
      text += SchemaTrue(v) ? " NULL" : " NOT NULL";
    } else if (p->key == identityKey) {
      // For Oracle an identity column gets no marking in this clause.
      if (d == Dialect::SqlServer && SchemaTrue(v)) text += " IDENTITY";
    } else if (p->key == schema_key::kCheckConstraint) {
      if (v.empty()) continue;
      // The constraint name is built from table and column: Class in Entity gives CK_Entity_Class.
      text += " CONSTRAINT CK_" + table.name + "_" + column.name + " CHECK ";
      // CHECK needs its condition in parentheses. They are added for Oracle only, so a value meant
      // for SQL Server must bring its own.
      text += d == Dialect::Oracle ? "(" + v + ")" : v;
    }
  }
  return text;
}

// Writes a comma after each column and key, and removes the last one at the end, so no element has
// to know whether another follows.
std::string CreateTableText(Dialect d, const SchemaTable& table) {
  std::string text = "CREATE TABLE " + table.name + " (";
  for (const auto& c : table.columns) text += ColumnClause(d, table, *c) + ",";
  for (const auto& k : table.primaryKeys) {
    // The quotes keep the letter case of the key's name in Oracle, which folds unquoted names to
    // upper case.
    text += " CONSTRAINT \"" + k->name + "\" PRIMARY KEY (" + ColumnList(k->columns) + ") ,";
  }
  for (const auto& k : table.foreignKeys) {
    if (k->mustNotExist != 0) continue;
    text += " CONSTRAINT " + k->name + " FOREIGN KEY (" + ColumnList(k->columns) + ") REFERENCES " +
            k->referencedTable + "(" + ColumnList(k->referencedColumns) + ")";
    // Key and value are pasted side by side, so a key of ON DELETE with the value CASCADE ends the
    // clause with "ON DELETE CASCADE".
    for (const auto& p : k->properties) text += " " + p->key + " " + p->value;
    text += ",";
  }
  // Takes off the last comma. The table must have at least one column or written key, or this
  // would remove the opening parenthesis.
  text.pop_back();
  return text + ")";
}

// UNIQUE and CLUSTERED come out in the order of the index's properties. SQL Server accepts them
// only in that order, so the model must list the unique property first.
std::string CreateIndexText(Dialect d, const SchemaTable& table, const SchemaIndex& index) {
  const std::string clusteredKey = schema_key::Clustered();
  std::string text = "CREATE";
  for (const auto& p : index.properties) {
    if (p->key == schema_key::kUnique && SchemaTrue(p->value)) text += " UNIQUE";
    if (p->key == clusteredKey && SchemaTrue(p->value)) text += " CLUSTERED";
  }
  text += " INDEX " + index.name + " ON " + table.name + "(";
  for (const auto& c : index.columns) text += (d == Dialect::Oracle ? "\r\n " : "") + c->name + ",";
  // As with tables, this removes the last comma and relies on the index having at least one
  // column.
  text.pop_back();
  return text + ")";
}

// The table goes first because triggers and indexes can only be created on a table that exists. A
// nonzero code ends the work and leaves the earlier statements in place.
int EmitTable(Dialect d, EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
              const SchemaTable& table) {
  if (!TablePlain(table)) return kRefused;
  int rc = Emit(handle, connection, CreateTableText(d, table));
  if (rc != 0) return rc;
  // An Oracle trigger in a script needs the block ended by a lone slash.
  const char* triggerTail = d == Dialect::Oracle ? "/\r\n" : "";
  for (const auto& t : table.triggers) {
    // The trigger text is sent as the model holds it; the tail reaches only the script.
    rc = Emit(handle, connection, t->text, triggerTail);
    if (rc != 0) return rc;
  }
  for (const auto& i : table.indexes) {
    rc = Emit(handle, connection, CreateIndexText(d, table, *i));
    if (rc != 0) return rc;
  }
  return 0;
}

// The box is modal, so the emitter does not return until somebody closes it.
void ShowComError(const kvcom::ComError& e) {
  const std::string text = FormatText<kSchemaComErrorText>(2048, e.Source().c_str(), e.Description().c_str());
  MessageBoxA(nullptr, text.c_str(), lpszProductName(), MB_OK);
}

// Lines of the grants block; "%s" stands for the schema name. The session's
// KVUSER role is granted what the library's users need: a session, the
// dictionary views the live schema reader reads, views, and per object type
// the rights on the schema's objects.
constexpr const char* kGrantsBlock[] = {
    "DECLARE",
    "  tmpCounter int;",
    "  vSchema nvarchar2(50);",
    "BEGIN",
    "  vSchema := '%s';--Schema name should be declared here",
    "  SELECT COUNT(*) INTO tmpCounter FROM SESSION_ROLES WHERE UPPER(Role) = 'KVUSER';",
    "  IF tmpCounter > 0 THEN",
    "    BEGIN",
    "      EXECUTE IMMEDIATE 'GRANT CREATE SESSION TO KVUSER';",
    "      EXECUTE IMMEDIATE 'GRANT SELECT_CATALOG_ROLE TO KVUSER';",
    "      EXECUTE IMMEDIATE 'GRANT CREATE VIEW TO KVUSER ';",
    "    EXCEPTION WHEN OTHERS THEN",
    "      DBMS_OUTPUT.PUT_LINE('Error Grantint basic privileges:' || SQLERRM);",
    "    END;",
    "    FOR obj IN (SELECT OBJECT_NAME, OBJECT_TYPE FROM ALL_OBJECTS WHERE OWNER = vSchema",
    "                ORDER BY OBJECT_TYPE) LOOP",
    "      BEGIN",
    "        CASE obj.OBJECT_TYPE",
    "          WHEN 'FUNCTION' THEN",
    "            EXECUTE IMMEDIATE 'GRANT EXECUTE ON ' || DBMS_ASSERT.ENQUOTE_NAME(vSchema, FALSE) || '.' ||",
    "              DBMS_ASSERT.ENQUOTE_NAME(obj.OBJECT_NAME, FALSE) || ' TO KVUSER';",
    "          WHEN 'PROCEDURE' THEN",
    "            EXECUTE IMMEDIATE 'GRANT EXECUTE ON ' || DBMS_ASSERT.ENQUOTE_NAME(vSchema, FALSE) || '.' ||",
    "              DBMS_ASSERT.ENQUOTE_NAME(obj.OBJECT_NAME, FALSE) || ' TO KVUSER';",
    "          WHEN 'SEQUENCE' THEN",
    "            EXECUTE IMMEDIATE 'GRANT ALL ON ' || DBMS_ASSERT.ENQUOTE_NAME(vSchema, FALSE) || '.' ||",
    "              DBMS_ASSERT.ENQUOTE_NAME(obj.OBJECT_NAME, FALSE) || ' TO KVUSER';",
    "          WHEN 'TYPE' THEN",
    "            EXECUTE IMMEDIATE 'GRANT ALL ON ' || DBMS_ASSERT.ENQUOTE_NAME(vSchema, FALSE) || '.' ||",
    "              DBMS_ASSERT.ENQUOTE_NAME(obj.OBJECT_NAME, FALSE) || ' TO KVUSER';",
    "          WHEN 'TABLE' THEN",
    "            EXECUTE IMMEDIATE 'GRANT SELECT, UPDATE, INSERT, DELETE ON ' ||",
    "              DBMS_ASSERT.ENQUOTE_NAME(vSchema, FALSE) || '.' ||",
    "              DBMS_ASSERT.ENQUOTE_NAME(obj.OBJECT_NAME, FALSE) || ' TO KVUSER';",
    "          WHEN 'VIEW' THEN",
    "            EXECUTE IMMEDIATE 'GRANT SELECT, INSERT, UPDATE, DELETE ON ' ||",
    "              DBMS_ASSERT.ENQUOTE_NAME(vSchema, FALSE) || '.' ||",
    "              DBMS_ASSERT.ENQUOTE_NAME(obj.OBJECT_NAME, FALSE) || ' TO KVUSER';",
    "          WHEN 'INDEX' THEN",
    "            DBMS_OUTPUT.PUT_LINE('NO GRANTS ON ' || obj.OBJECT_NAME || ' TO KVUSER');",
    "          WHEN 'TRIGGER' THEN",
    "            DBMS_OUTPUT.PUT_LINE('NO GRANTS ON ' || obj.OBJECT_NAME || ' TO KVUSER');",
    "        END CASE;",
    "      EXCEPTION",
    "        WHEN CASE_NOT_FOUND THEN",
    "          DBMS_OUTPUT.PUT_LINE('Case not found (' || obj.OBJECT_TYPE || ')');",
    "        WHEN OTHERS THEN",
    "          DBMS_OUTPUT.PUT_LINE('ERROR when attempting to grant privs (' || obj.OBJECT_TYPE || '):' || SQLERRM);",
    "      END;",
    "    END LOOP;",
    "  END IF;",
};

// The schema of the handle's connect string, or the empty name.
std::string GrantsSchema(const EncyclopediaHandle* handle) {
  // Every failure in here gives the empty name, which EmitOracleGrants accepts.
  if (handle == nullptr) return {};
  // The stored path may fill the whole array without a terminator, so the search stops at the
  // array's size and the copy then takes all of it.
  const char* end = static_cast<const char*>(std::memchr(handle->sqlPath, 0, sizeof handle->sqlPath));
  std::string path(handle->sqlPath, end != nullptr ? end : handle->sqlPath + sizeof handle->sqlPath);
  char connect[sizeof handle->sqlPath];
  if (Get_ADO_ConnectString(path.c_str(), connect, sizeof connect) != 1) return {};
  // The schema name is taken from the connect string's Initial Catalog item; a string without that
  // item gives the empty name.
  return ConnectStringItem(connect, "Initial Catalog").value_or(std::string());
}

}  // namespace

// The name ends up inside a quoted SQL literal, so each apostrophe is doubled: O'X becomes O''X.
std::string OracleGrantsText(const std::string& schemaName) {
  std::string quoted;
  for (char c : schemaName) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  std::string text;
  for (const char* line : kGrantsBlock) {
    std::string l = line;
    // Replaces only the first placeholder of a line, so a grants line must not hold two.
    if (size_t at = l.find("%s"); at != std::string::npos) l.replace(at, 2, quoted);
    text += l + "\r\n";
  }
  // The closing end has no semicolon here; EmitOracleGrants adds one when it executes the block.
  return text + "end\r\n ";
}

// Only COM errors are caught and shown; any other exception goes on to the caller. Failures give
// -2 here, not the -1 of the other emitters.
int EmitOracleGrants(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection) {
  try {
    const std::string schema = GrantsSchema(handle);
    // An empty schema name is let through and simply leaves vSchema empty in the block.
    if (!schema.empty() && !IsPlainSchemaName(schema)) return -2;
    const std::string text = OracleGrantsText(schema);
    if (!connection) return AppendScriptText(handle, text, 0);
    // The block is a single PL/SQL statement, and Oracle requires the semicolon after its end.
    connection->Execute(text + ";", nullptr, kvado::adCmdText | kvado::adExecuteNoRecords);
    return 0;
  } catch (const kvcom::ComError& e) {
    ShowComError(e);
    return -2;
  }
}

// Accepts 1 to 128 ASCII letters, digits and underscores, with no digit in front. FK_1 passes,
// while 1A, A-B and the empty name do not; 128 is also SQL Server's limit for identifiers.
bool IsPlainSchemaName(const std::string& name) {
  if (name.empty() || name.size() > 128) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // Read as unsigned, bytes from 128 up stay above all the ranges below and so are refused.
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

// The clause begins with a line break and a space, which the SQL Server form does not have.
std::string OracleColumnClause(const SchemaTable& table, const SchemaColumn& column) {
  return ColumnClause(Dialect::Oracle, table, column);
}

// Turns every exception into -1 without telling the user, unlike the Oracle counterpart.
int EmitSqlServerCreateTable(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                             const SchemaTable& table) {
  try {
    return EmitTable(Dialect::SqlServer, handle, connection, table);
  } catch (...) {
    return -1;
  }
}

// Follows the model's order and stops at the first failure; the tables before it remain created or
// written.
int EmitSqlServerTables(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                        const SchemaModel& schema) {
  for (const auto& t : schema.tables) {
    int rc = EmitSqlServerCreateTable(handle, connection, *t);
    if (rc != 0) return rc;
  }
  return 0;
}

// Each text is sent unchanged, so it must carry its own CREATE.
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

// A COM error is shown in a message box and becomes -1. Other exceptions are not caught and reach
// the caller, also through EmitOracleTables.
int EmitOracleCreateTable(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                          const SchemaTable& table) {
  try {
    return EmitTable(Dialect::Oracle, handle, connection, table);
  } catch (const kvcom::ComError& e) {
    ShowComError(e);
    return -1;
  }
}

// After the first failing table no further one is tried, so at most one error box appears.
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
      // Oracle routine texts are held without the leading CREATE, so it is added here. In a script
      // the line break sets the terminator on a line of its own.
      int rc = Emit(handle, connection, "CREATE " + r->text, "\r\n");
      if (rc != 0) return rc;
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

// Any nonzero order or cycle chooses the positive word: 1 and 0 give ORDER and NOCYCLE. The quotes
// keep the letter case of the name.
std::string SequenceDdlText(const SchemaSequence& sequence) {
  const char* order = sequence.order != 0 ? "ORDER" : "NOORDER";
  const char* cycle = sequence.cycle != 0 ? "CYCLE" : "NOCYCLE";
  const char* format =
      "     CREATE SEQUENCE \"%s\" \r\n     MINVALUE %d \r\n     INCREMENT BY %d \r\n     CACHE %d "
      "\r\n     %s  \r\n     %s \r\n";
  // The first call only measures. It returns the length without the terminator, so the buffer gets
  // one byte more and is cut back afterwards. Both calls must get the same arguments.
  int size = std::snprintf(nullptr, 0, format, sequence.name.c_str(), sequence.minimum,
                           sequence.increment, sequence.cache, order, cycle);
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, sequence.name.c_str(), sequence.minimum,
                sequence.increment, sequence.cache, order, cycle);
  text.resize(static_cast<size_t>(size));
  return text;
}

// Takes no dialect and sends the same text for every server.
int EmitSchemaSequences(EncyclopediaHandle* handle, const kvado::ConnectionPtr& connection,
                        const SchemaModel& schema) {
  try {
    for (const auto& s : schema.sequences) {
      // Checked one sequence at a time, so those before a refused name have already been sent. A
      // table, by contrast, is checked as a whole first.
      if (!IsPlainSchemaName(s->name)) return kRefused;
      int rc = Emit(handle, connection, SequenceDdlText(*s));
      if (rc != 0) return rc;
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

// The type texts lack the leading CREATE, as Oracle routines do, but no tail is added in a script.
// The types go out in the model's order.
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
