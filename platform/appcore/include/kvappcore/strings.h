// Localised texts by number: cressa (KVXRes*) and kvnutl (*StringUtil). Both
// read one tab-separated file, kv-strings.tsv ("number<TAB>text", with \t, \n,
// \r and \\ escapes), from the string-table folder when one was set, else from
// beside this library, else from the data folder of an installed copy. A
// number without a text reads as "#<number>".
#pragma once
#include <cstdarg>
#include <cstdint>

extern "C" {
void KVXResSetStringtablePath(const char* folder);
// The text of `id`; the pointer stays valid for the life of the process.
const char* KVXResGetLocalStringPtr(unsigned id);
// Copies the text into buffer (cut to size - 1, terminated); returns its length.
int KVXResGetLocalString(unsigned id, char* buffer, int size);
// 1 when the printf directives of `text` read arguments of the same kinds in
// the same order as those of `builtin`; 0 when they differ or either cannot be
// checked (positional arguments, %n, an unknown directive).
int KVXResFormatAgrees(const char* text, const char* builtin);
// The format to use for the text of `id` with arguments that fit `builtin`:
// the text when it agrees with `builtin`, else `builtin` itself, so a text
// edited to read other arguments never reads what was not passed.
const char* KVXResFormatText(unsigned id, const char* builtin);
// The text of `id` used as a printf format with the arguments; bounded by
// size. The caller answers for the text reading what it passes: hold it to
// its arguments with KVXResFormatText, or test the strings file against it.
int KVXResFormatString(char* buffer, int size, unsigned id, ...);

int GetStringUtil(uint32_t table, unsigned id, char* buffer, int size);
int CatStringUtil(uint32_t table, unsigned id, char* buffer, int size);
const char* lpStringAddressUtil(uint32_t table, unsigned id);
void UnloadStringTablesUtil(uint32_t table);
}
