// Routine texts built into the library from the .sql files of a dialect's
// folder (cmake/embed_texts.cmake writes the arrays at build time).
#pragma once
#include <cstddef>
#include <string_view>

namespace kvadoio {

struct EmbeddedText {
  const char* name;  // the file's name without ".sql"
  const char* text;  // the file's bytes
};

extern const EmbeddedText kSqlServerTexts[];
extern const std::size_t kSqlServerTextsCount;

// The SQL Server text stored under this name, or null.
const char* FindSqlServerText(std::string_view name);

}  // namespace kvadoio
