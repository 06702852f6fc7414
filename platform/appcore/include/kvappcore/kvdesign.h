// The maker's application core library (kvdesign): properties inside memo
// texts, the head of the tracked memo-buffer list, the quality-assurance switch
// and the screen report.
//
// Memo text: a sequence of entries "[[[" name "]]]" CR LF value CR LF. A value
// runs up to the next "[[[" or to the end of the text; the two characters after
// "]]]" belong to the entry and are not part of the value.
#pragma once
#include <string>

#include "kvos/types.h"

struct MemoNode;

extern "C" {
// Address of the head pointer of the tracked memo-buffer list (the nodes are
// the front library's).
MemoNode** AddressOflpMemoListHead(void);

// Quality-assurance or debugging mode: misuse reports are shown only then.
BOOL QAReportingOrDebuggingKVDESIGN(void);
void SetQAReportingOrDebuggingKVDESIGN(BOOL on);

// Screen report: a title, lines, and at the end the report is shown when
// `show` is nonzero (through the dialog sink's report).
void ScrnPrintStart(const char* title);
void ScrnPrintLine(const char* text);
void ScrnPrintEnd(BOOL show);

// Copies the value of the first property `name` into out (cut to size - 1
// bytes, terminated) without its closing line end. Returns 1 when the property
// is there with a value; 0 when it is missing or its value holds only CR and
// LF characters (out is then empty).
BOOL GetAttributeValue(const char* memo, const char* name, char* out, int size);
// Sets property `name` to value: the first entry of that name is replaced, or
// a new entry is appended. Refused (0, memo unchanged) when the text would
// grow beyond `limit` characters (the buffer holds limit + 1 bytes), or when
// the name is empty or either text holds an entry marker.
BOOL bAddAttribute(char* memo, const char* name, const char* value, int limit);
// Removes every entry of property `name`; 1 when one was there.
BOOL bDelAttribute(char* memo, const char* name);

// Compares an entity before and after a change (records of 429 bytes; a null
// memo is an empty one). The out values say whether the record, the memo or
// either changed; the last is nonzero when the change is one the change
// history records. Returns 0.
int iNote_Entity_Differences(void* handle, const void* oldRecord, const char* oldMemo, const void* newRecord,
                             const char* newMemo, int* recordChanged, int* memoChanged, int* reserved,
                             int* differs);
}

namespace kvappcore {
// The last screen report ended (title and lines, each ended by "\n"), for tests.
std::string last_screen_report();
}  // namespace kvappcore
