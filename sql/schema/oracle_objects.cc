// The workspace sequence, the object types and the triggers of an Oracle
// encyclopedia. Their texts are fixed here; the routines come from files.
#include <string>

#include "schema/oracle_routines.h"
#include "schema/table_spec.h"

namespace kvadoio {

namespace {

struct TypeText {
  const char* name;
  const char* text;
};

// A table type stands after its element type, because Oracle must know TREETYPE before it can
// compile TREETYPETABLE. AddOracleWorkspaceTypes copies the entries in this order. The texts start
// without CREATE, which the renderer puts in front.
constexpr TypeText kTypes[] = {
    {"WSENTITYIDEXISTSINTYPE",
     "TYPE WSENTITYIDEXISTSINTYPE AS OBJECT ( ID NUMBER, NAME VARCHAR2(80), WFlags NUMBER)\r\n"},
    {"WSENTITYIDEXISTSINTYPETABLE",
     "TYPE WSENTITYIDEXISTSINTYPETABLE AS TABLE OF WSENTITYIDEXISTSINTYPE\r\n"},
    {"TREETYPE", "TYPE TREETYPE AS OBJECT ( ID NUMBER, NAME VARCHAR2(80), PARENTID NUMBER)\r\n"},
    {"TREETYPETABLE", "TYPE TREETYPETABLE AS TABLE OF TREETYPE\r\n"},
    {"VIEWNAMETYPE",
     "TYPE VIEWNAMETYPE AS OBJECT ( TABLENAME VARCHAR2(80), VIEWNAME VARCHAR2(80))\r\n"},
    {"VIEWNAMETYPETABLE", "TYPE VIEWNAMETYPETABLE AS TABLE OF VIEWNAMETYPE\r\n"},
};

// The counter each link relation moves.
constexpr struct {
  // Has to stand in the relation list of TriggerText as well: a number missing there does not pass
  // the WHEN clause, so the trigger would not fire and the counter would stand still.
  int relation;
  // Goes unquoted into the UPDATE, so it must match a column name in kEntityFlagsColumns.
  const char* counter;
} kCounters[] = {
    {138, "TOBESENTTONORVA"},
    {140, "SENTTONORVA"},
    {137, "NORVALINKIN"},
    {136, "NORVALINKOUT"},
};

// The IF/ELSIF chain that moves one counter of the row's ENTITY_FLAGS row.
std::string CounterChain(const char* row, const char* sign) {
  // For row INS and sign + the text begins "IF :INS.Relation = 138 THEN", then sets
  // TOBESENTTONORVA = TOBESENTTONORVA + 1 for the DDID equal to :INS.ID1; the other relations
  // follow as ELSIF branches.
  std::string text;
  bool first = true;
  for (const auto& c : kCounters) {
    // Inside the trigger body a row name needs its leading colon; the WHEN clause built in
    // TriggerText takes the same name without one.
    text += std::string(first ? "  IF " : "  ELSIF ") + ":" + row + ".Relation = " +
            std::to_string(c.relation) + " THEN\r\n";
    text += std::string("    UPDATE ENTITY_FLAGS SET ") + c.counter + " = " + c.counter + " " + sign +
            " 1 WHERE DDID = :" + row + ".ID1;\r\n";
    first = false;
  }
  return text + "  END IF;\r\n";
}

// A failure raises, so the statement that changed RELATIONSHIP fails with it.
std::string TriggerText(const char* name, const char* event, const char* row, const std::string& body) {
  std::string when;
  for (int relation : {136, 137, 138, 140}) {
    when += std::string(when.empty() ? "" : " OR ") + "(" + row + ".Relation = " +
            std::to_string(relation) + ")";
  }
  // The quotes keep the mixed case of the trigger name, which Oracle would otherwise fold to upper
  // case. INS and DEL are fixed here, so row must be one of these two: DEL for a delete, where the
  // new row's values are null, and INS for an insert, where the old row's are.
  return std::string("CREATE TRIGGER \"") + name + "\" AFTER\r\n" + event + " ON \"RELATIONSHIP\"\r\n" +
         "REFERENCING NEW AS INS OLD AS DEL\r\n" + "FOR EACH ROW\r\n" + "WHEN (" + when + ")\r\n" +
         "BEGIN\r\n" + body + "  EXCEPTION WHEN OTHERS THEN \r\n" + "    RAISE; \r\n" + "END; \r\n";
}

std::string DeleteBody(bool workspaces) {
  // The line end closes the SQL comment; without it the EXCEPTION line that TriggerText adds next
  // would become part of the comment.
  if (workspaces) return " return; -- disabled for workspaces\r\n";
  return CounterChain("DEL", "-");
}

std::string InsertBody(bool workspaces) {
  if (workspaces) return " return; -- disabled for workspaces\r\n";
  // The flags row is made first because the UPDATE in the chain changes nothing when the row is
  // missing. A first link 138 gives a row of zeros and then TOBESENTTONORVA 1; a second finds the
  // row and gives 2.
  return "  INSERT INTO ENTITY_FLAGS (DDID) \r\n"
         "  SELECT :INS.ID1 FROM DUAL\r\n"
         "  WHERE NOT EXISTS (SELECT 1 FROM ENTITY_FLAGS WHERE DDID = :INS.ID1);\r\n" +
         CounterChain("INS", "+");
}

}  // namespace

int AddOracleWorkspaceSequence(SchemaModel* schema, uint32_t flags) {
  try {
    if ((flags & kSchemaWorkspaces) == 0) return 0;
    SchemaSequence* s = AddSchemaSequence(schema->sequences, "SQ_WORKSPACES_ID");
    s->minimum = 1;
    s->increment = 1;
    s->cycle = 0;
    s->order = 0;
    // Cached numbers can be lost when the server stops, so the IDs may have gaps.
    s->cache = 20;
    return 0;
  } catch (...) {
    return -1;
  }
}

int AddOracleWorkspaceTypes(SchemaModel* schema, uint32_t flags) {
  try {
    if ((flags & kSchemaWorkspaces) == 0) return 0;
    for (const TypeText& t : kTypes) AddSchemaObjectType(schema->objectTypes, t.name)->text = t.text;
    return 0;
  } catch (...) {
    return -1;
  }
}

int AddOracleTriggers(SchemaModel* schema, uint32_t flags) {
  try {
    const bool workspaces = (flags & kSchemaWorkspaces) != 0;
    // Needs the tables in the model already: without a RELATIONSHIP table the loop adds nothing
    // and the result is still 0.
    for (const auto& table : schema->tables) {
      if (table->name != "RELATIONSHIP") continue;
      struct {
        const char* name;
        std::string text;
      } const triggers[] = {
          {"KVNORVAInt_RelationDELETE", TriggerText("KVNORVAInt_RelationDELETE", "DELETE", "DEL",
                                                    DeleteBody(workspaces))},
          {"KVNORVAInt_RelationINSERT", TriggerText("KVNORVAInt_RelationINSERT", "INSERT", "INS",
                                                    InsertBody(workspaces))},
      };
      for (const auto& t : triggers) {
        SchemaTrigger* trigger = AddSchemaTrigger(table->triggers, t.name);
        trigger->owner = table->owner;
        trigger->tableName = table->name;
        trigger->text = t.text;
      }
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // namespace kvadoio
