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

extern const EmbeddedText kOracleTexts[];
extern const std::size_t kOracleTextsCount;

// The text stored under this name, or null.
inline const char* FindEmbeddedText(const EmbeddedText* texts, std::size_t count, std::string_view name) {
  for (std::size_t i = 0; i < count; ++i) {
    if (name == texts[i].name) return texts[i].text;
  }
  return nullptr;
}
const char* FindSqlServerText(std::string_view name);
const char* FindOracleText(std::string_view name);

}  // namespace kvadoio
