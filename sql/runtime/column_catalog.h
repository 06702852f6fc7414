// The column-name lists of an open encyclopedia, kept in its control block.
#pragma once
#include <string>
#include <vector>

struct ColumnCatalog {
  std::vector<std::string> entity;        // SQL Server and other servers
  std::vector<std::string> oracleEntity;  // as entity, with KVAudit for Audit
  std::vector<std::string> outsideLink;
  std::vector<std::string> relationship;
};

namespace kvadoio {

// The lists, with the workspace columns when the schema has workspaces.
ColumnCatalog* NewColumnCatalog(bool workspaces);

}  // namespace kvadoio
