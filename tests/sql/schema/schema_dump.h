// The schema tests' notation of a model's tables, one line per table, column,
// index and key, and the expected tables written in it with variant marks.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "schema/schema_model.h"
#include "schema/table_spec.h"

namespace kvadoio::testing_support {

inline std::string Joined(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "" : ",") + n;
  return s;
}

inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The expected lines for a flags word. "[ws]" and "[opt]" at the end of a line
// keep it to that variant (on a table line: the whole table); "+WID" in a
// column list is there only in the workspaces schema; the foreign key named
// `absentKey` turns into a must-not-exist marker in the workspaces schema.
inline std::vector<std::string> Expected(const char* text, uint32_t flags, const std::string& absentKey) {
  const bool ws = (flags & kSchemaWorkspaces) != 0;
  const bool opt = (flags & kSchemaOptimised) != 0;
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  bool keepTable = true;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    bool keep = true;
    if (EndsWith(line, " [ws]")) keep = ws, line.resize(line.size() - 5);
    if (EndsWith(line, " [opt]")) keep = opt, line.resize(line.size() - 6);
    if (line.rfind("table ", 0) == 0) keepTable = keep;
    if (!keepTable || !keep) continue;
    for (size_t p; (p = line.find("+WID")) != std::string::npos;) line.replace(p, 4, ws ? ",WID" : "");
    if (ws && line.rfind("fk " + absentKey + " ", 0) == 0) line = "fk " + absentKey + " must-not-exist";
    out.push_back(line);
  }
  return out;
}

inline std::string Dash(const std::string& s) { return s.empty() ? "-" : s; }

// The model in that notation. Column properties must come in their fixed
// order with their fixed keys, or the line says so.
inline std::vector<std::string> Dump(const SchemaModel& m) {
  std::vector<std::string> out;
  for (const auto& t : m.tables) {
    out.push_back("table " + t->name);
    for (const auto& c : t->columns) {
      const auto& p = c->properties;
      std::vector<std::string> keys = {schema_key::DataType(), schema_key::Size(), schema_key::kDefaultValue,
                                       schema_key::Nullable(), schema_key::Identity()};
      if (p.size() == 6) keys.push_back(schema_key::kCheckConstraint);
      bool keysOk = p.size() == keys.size();
      for (size_t i = 0; keysOk && i < keys.size(); ++i) keysOk = p[i]->key == keys[i];
      if (!keysOk) {
        out.push_back("col " + c->name + " with unexpected property keys");
        continue;
      }
      std::string line = "col " + c->name + " " + p[0]->value + " " + Dash(p[1]->value) + " " +
                         Dash(p[2]->value) + " " + (SchemaTrue(p[3]->value) ? "yes" : "no") + " " +
                         (SchemaTrue(p[4]->value) ? "identity" : "-");
      if (p.size() == 6) line += " check=" + p[5]->value;
      out.push_back(line);
    }
    for (const auto& i : t->indexes) {
      std::string line = "index " + i->name;
      if (i->properties.size() != 2 || i->properties[0]->key != schema_key::kUnique ||
          i->properties[1]->key != schema_key::Clustered()) {
        out.push_back(line + " with unexpected properties");
        continue;
      }
      line += " unique=" + i->properties[0]->value + " clustered=" + i->properties[1]->value;
      std::vector<std::string> cols;
      for (const auto& c : i->columns) {
        EXPECT_TRUE(c->properties.empty());
        cols.push_back(c->name);
      }
      out.push_back(line + " " + Joined(cols));
    }
    for (const auto& k : t->primaryKeys) out.push_back("pk " + k->name + " " + Joined(k->columns));
    for (const auto& k : t->foreignKeys) {
      if (k->mustNotExist == 1) {
        EXPECT_TRUE(k->columns.empty() && k->referencedTable.empty() && k->properties.empty());
        out.push_back("fk " + k->name + " must-not-exist");
        continue;
      }
      std::string line = "fk " + k->name + " " + Joined(k->columns) + " " + k->referencedTable + " " +
                         Joined(k->referencedColumns);
      for (const auto& p : k->properties) line += " " + p->key + "=" + p->value;
      out.push_back(line);
    }
  }
  return out;
}

}  // namespace kvadoio::testing_support
