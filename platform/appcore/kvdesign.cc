/*
 * Edits and reads properties held as marked entries in plain memo text, compares entity records
 * with their memos, and collects a screen report. The property calls share one search, which finds
 * an entry by its complete marker, and changes are made in the caller's buffer. A report is built
 * up by start, line and end calls in state shared by the whole process, then handed to the dialog
 * sink.
 */
#include "kvappcore/kvdesign.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "kvui/ui.h"

namespace {

MemoNode* g_memo_list_head = nullptr;
std::atomic<BOOL> g_qa_reporting{FALSE};

// Guards the three report strings below. There is one report for the process, so lines from
// several threads land in the same text.
std::mutex g_report_mutex;
std::string g_report_title;
std::string g_report_lines;
std::string g_last_report;

constexpr std::string_view kOpen = "[[[";
constexpr std::string_view kClose = "]]]";
constexpr std::string_view kLineEnd = "\r\n";

std::string marker(const char* name) { return std::string(kOpen) + name + std::string(kClose); }

// A name holding either marker would build a mark that no longer delimits one entry, so such names
// are turned down before any search.
bool usable_name(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  std::string_view n(name);
  return n.find(kOpen) == std::string_view::npos && n.find(kClose) == std::string_view::npos;
}

// An entry of the text: from its "[[[" to the next "[[[" or the end.
struct Entry {
  size_t begin;
  size_t end;
};

// Entry markers are exact: a value never holds "[[[", so the marker of a name
// found anywhere starts that name's entry.
bool find_entry(std::string_view text, const std::string& mark, size_t from, Entry* entry) {
  // The brackets are part of the search text, so looking for "A" does not stop at "[[[AB]]]".
  size_t at = text.find(mark, from);
  if (at == std::string_view::npos) return false;
  size_t next = text.find(kOpen, at + mark.size());
  entry->begin = at;
  entry->end = next == std::string_view::npos ? text.size() : next;
  return true;
}

}  // namespace

namespace kvappcore {
std::string last_screen_report() {
  std::lock_guard<std::mutex> lock(g_report_mutex);
  return g_last_report;
}
}  // namespace kvappcore

extern "C" {

MemoNode** AddressOflpMemoListHead(void) { return &g_memo_list_head; }

int iNote_Entity_Differences(void* /*handle*/, const void* oldRecord, const char* oldMemo, const void* newRecord,
                             const char* newMemo, int* recordChanged, int* memoChanged, int* reserved,
                             int* differs) {
  constexpr size_t kEntityRecordSize = 429;
  // A null record on either side counts as a change, even when both are null, and keeps memcmp
  // from reading through it.
  const bool records = oldRecord == nullptr || newRecord == nullptr ||
                       std::memcmp(oldRecord, newRecord, kEntityRecordSize) != 0;
  const bool memos = std::strcmp(oldMemo != nullptr ? oldMemo : "", newMemo != nullptr ? newMemo : "") != 0;
  if (recordChanged != nullptr) *recordChanged = records ? 1 : 0;
  if (memoChanged != nullptr) *memoChanged = memos ? 1 : 0;
  if (reserved != nullptr) *reserved = 0;
  if (differs != nullptr) *differs = records || memos ? 1 : 0;
  return 0;
}

BOOL QAReportingOrDebuggingKVDESIGN(void) { return g_qa_reporting; }
void SetQAReportingOrDebuggingKVDESIGN(BOOL on) { g_qa_reporting = on ? TRUE : FALSE; }

void ScrnPrintStart(const char* title) {
  std::lock_guard<std::mutex> lock(g_report_mutex);
  g_report_title = title == nullptr ? "" : title;
  g_report_lines.clear();
}

void ScrnPrintLine(const char* text) {
  std::lock_guard<std::mutex> lock(g_report_mutex);
  g_report_lines += text == nullptr ? "" : text;
  g_report_lines += '\n';
}

void ScrnPrintEnd(BOOL show) {
  std::string title, lines;
  {
    std::lock_guard<std::mutex> lock(g_report_mutex);
    title = g_report_title;
    lines = g_report_lines;
    g_last_report = title + "\n" + lines;
  }
  // The sink is called on copies after the lock is released, because a sink that prints to the
  // report again would otherwise deadlock on this non-recursive mutex.
  if (show) kvui::sink().report(title, lines);
}

BOOL GetAttributeValue(const char* memo, const char* name, char* out, int size) {
  // Cleared first, so every failing return leaves an empty text. A null out is allowed and turns
  // the call into a test for a value.
  if (out != nullptr && size > 0) out[0] = '\0';
  if (memo == nullptr || !usable_name(name)) return FALSE;
  std::string_view text(memo);
  std::string mark = marker(name);
  Entry e;
  if (!find_entry(text, mark, 0, &e)) return FALSE;
  size_t start = e.begin + mark.size() + 2;  // the two characters after "]]]"
  // An entry may end right after its marker: "[[[A]]]" alone is 7 long but start would be 9, and
  // substr throws when the start lies past the text.
  if (start > e.end) start = e.end;
  std::string_view value = text.substr(start, e.end - start);
  // Only one closing line end is taken off, so blank lines that belong to the value stay. For
  // "[[[A]]]", CR LF, "xy", CR LF, the value starts at 9 and comes out as "xy".
  if (value.size() >= kLineEnd.size() && value.substr(value.size() - kLineEnd.size()) == kLineEnd)
    value.remove_suffix(kLineEnd.size());
  if (value.find_first_not_of("\r\n") == std::string_view::npos) return FALSE;
  if (out != nullptr && size > 0) {
    size_t n = value.size() < static_cast<size_t>(size - 1) ? value.size() : static_cast<size_t>(size - 1);
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
  }
  return TRUE;
}

BOOL bAddAttribute(char* memo, const char* name, const char* value, int limit) {
  if (memo == nullptr || !usable_name(name) || limit < 0) return FALSE;
  if (value == nullptr) value = "";
  // An opening marker inside the value would end the entry early when it is read back.
  if (std::string_view(value).find(kOpen) != std::string_view::npos) return FALSE;
  // In place: the entry replaces the name's old one, or goes at the end.
  std::string_view text(memo);
  std::string mark = marker(name);
  std::string_view v(value);
  // A value taken from the memo itself is kept apart from the moves below.
  std::string own;
  // The function objects give a total order even for pointers into different arrays, where the
  // plain operators promise none. The end is included because a pointer to the terminator is also
  // inside the memo.
  if (std::greater_equal<const char*>()(value, memo) &&
      std::less_equal<const char*>()(value, memo + text.size())) {
    own = value;
    v = own;
  }
  // Marker, line end, value, line end: name "A" with value "xy" takes 7 + 4 + 2 = 13 characters.
  size_t entry_length = mark.size() + 2 * kLineEnd.size() + v.size();
  // Starts as an empty range at the end of the text. A failed search leaves it alone, so the same
  // arithmetic below serves both appending and replacing.
  Entry e{text.size(), text.size()};
  find_entry(text, mark, 0, &e);
  size_t length = text.size() - (e.end - e.begin) + entry_length;
  // Checked before the first write, so a refusal leaves the memo as it was.
  if (length > static_cast<size_t>(limit)) return FALSE;
  // The tail moves first, terminator included, to open or close the gap for the new entry. The
  // ranges can overlap, which memcpy does not allow.
  std::memmove(memo + e.begin + entry_length, memo + e.end, text.size() - e.end + 1);
  char* out = memo + e.begin;
  for (std::string_view part : {std::string_view(mark), kLineEnd, v, kLineEnd}) {
    std::memcpy(out, part.data(), part.size());
    out += part.size();
  }
  return TRUE;
}

BOOL bDelAttribute(char* memo, const char* name) {
  if (memo == nullptr || !usable_name(name)) return FALSE;
  std::string text(memo);
  std::string mark = marker(name);
  bool removed = false;
  Entry e;
  // Repeats until no entry of the name is left, since a memo can hold duplicates.
  while (find_entry(text, mark, 0, &e)) {
    text.erase(e.begin, e.end - e.begin);
    removed = true;
  }
  if (!removed) return FALSE;
  // Removal only shortens the text, so the result fits where the old memo stood.
  std::memcpy(memo, text.c_str(), text.size() + 1);
  return TRUE;
}

}  // extern "C"
