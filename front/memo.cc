// Tracked memo buffers: a list sorted by buffer address, whose head the
// application core keeps, so that misuse and leaks can be reported.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbcs.h"
#include "kvappcore/kvdesign.h"
#include "kvappcore/kvmalloc.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/memo_api.h"
#include "kvui/ui.h"

namespace {

// Addresses are compared as integers, since C++ leaves the order of pointers into separate
// allocations unspecified.
uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Returned by reference so that inserting or removing at the front writes straight to the core's
// head pointer.
MemoNode*& head() { return *AddressOflpMemoListHead(); }

// The node of a buffer; the walk stops at the first address not below it.
MemoNode* lpFindMemoNode(const void* buffer) {
  if (buffer == nullptr) return nullptr;
  for (MemoNode* n = head(); n != nullptr; n = n->next) {
    if (n->buffer == buffer) return n;
    if (address(n->buffer) >= address(buffer)) return nullptr;
  }
  return nullptr;
}

// A plain box (no icon) owned by the window with the focus.
int memo_box(const std::string& text) { return iEncyMessageBox(nullptr, text.c_str(), MB_OK); }

// Stays silent unless the QA or debugging switch is on, so callers must still act on the misuse
// themselves.
void ReportMemoMisuse(const char* file, int32_t line, const char* message) {
  if (!QAReportingOrDebuggingKVDESIGN()) return;
  std::string text = "Inappropriate call to memo buffer function at ";
  text += file == nullptr ? "" : file;
  text += " line: " + std::to_string(line) + ".\n" + message;
  memo_box(text);
}

// The node must be off the list already, and it goes last because its buffer and file pointers are
// read from it.
void free_node(MemoNode* node) {
  __kvfree(node->buffer);
  __kvfree(node->file);
  __kvfree(node);
}

// Copies src into a listed buffer, never past its capacity; the result of
// KVDBIO_MemoCopy for two listed buffers.
intptr_t copy_bounded(MemoNode* dst, const char* src, const char* file, int32_t line) {
  size_t len = std::strlen(src);
  // The allocation holds capacity + 1 bytes, so with capacity 10 a text of 10 characters fits with
  // its terminator, while one of 11 is cut.
  if (len <= dst->capacity) {
    // The source may be the destination itself, so the move has to tolerate overlap.
    std::memmove(dst->buffer, src, len + 1);
    return static_cast<intptr_t>(len + 1);
  }
  ReportMemoMisuse(file, line,
                   "Attempt to copy to a memo buffer the content of which exceeds the capacity of "
                   "the destination - truncated.");
  lpDBCSStrNCpyTerm(dst->buffer, src, dst->capacity);
  dst->buffer[dst->capacity] = '\0';
  // A cut copy yields the buffer's address, whereas a full copy yields the bytes written,
  // terminator included.
  return static_cast<intptr_t>(address(dst->buffer));
}

}  // namespace

KV_EXTERN_C {

KV_API char* KV_STDCALL KVDBIO_MemoAlloc(uint32_t capacity, const char* file, int32_t line) {
  // Where size_t has 32 bits, capacity 4294967295 plus one would wrap to a zero-byte request; the
  // 64-bit sum catches it.
  if (static_cast<uint64_t>(capacity) + 1 > SIZE_MAX) return nullptr;
  auto* buffer = static_cast<char*>(__kvmalloc(static_cast<size_t>(capacity) + 1));
  auto* node = static_cast<MemoNode*>(__kvmalloc(sizeof(MemoNode)));
  char* name = __kvstrdup(file == nullptr ? "" : file);
  // The three allocations are checked together before the list is touched, so a failure leaves no
  // half-built node in it.
  if (buffer == nullptr || node == nullptr || name == nullptr) {
    __kvfree(buffer);
    __kvfree(node);
    __kvfree(name);
    return nullptr;
  }
  buffer[0] = '\0';
  node->file = name;
  node->line = line;
  node->capacity = capacity;
  node->buffer = buffer;
  // link points at the pointer to change, so front and middle need no separate case: with buffers
  // at 0x1000 and 0x3000, a new one at 0x2000 stops at the first node's next field.
  MemoNode** link = &head();
  while (*link != nullptr && address((*link)->buffer) < address(buffer)) link = &(*link)->next;
  node->next = *link;
  *link = node;
  return buffer;
}

KV_API void KV_STDCALL KVDBIO_MemoFree(char** buffer, const char* file, int32_t line) {
  if (buffer == nullptr || *buffer == nullptr) {
    ReportMemoMisuse(file, line,
                     "Attempt to free memo buffer at location 0 (perhaps the area has already been "
                     "freed) - not freed.");
    return;
  }
  MemoNode** link = &head();
  while (*link != nullptr && (*link)->buffer != *buffer) {
    if (address((*link)->buffer) > address(*buffer)) break;
    link = &(*link)->next;
  }
  if (*link == nullptr || (*link)->buffer != *buffer) {
    ReportMemoMisuse(file, line, "Attempt to free memo buffer not noted in memo area list - not freed.");
    return;
  }
  // The node leaves the list before its memory goes, and clearing the caller's pointer makes a
  // second free through it end in the report for location 0.
  MemoNode* node = *link;
  *link = node->next;
  free_node(node);
  *buffer = nullptr;
}

// A destination that is not listed has no known size, so nothing is copied
// into it.
KV_API intptr_t KV_STDCALL KVDBIO_MemoCopy(char* destination, const char* source, const char* file,
                                           int32_t line) {
  // Null pointers come back as not listed too, which is why source needs its own null test further
  // down.
  MemoNode* dst = lpFindMemoNode(destination);
  MemoNode* src = lpFindMemoNode(source);
  if (src != nullptr) {
    if (dst == nullptr) {
      ReportMemoMisuse(file, line,
                       "Attempt to copy to a memo buffer (the destination) not noted in memo area "
                       "list - not copied.");
      return 0;
    }
    return copy_bounded(dst, source, file, line);
  }
  if (dst == nullptr) {
    ReportMemoMisuse(file, line,
                     "Attempt to copy memo buffers where neither the source not the target are noted "
                     "in memo area list - not copied.");
    return 0;
  }
  if (source == nullptr) {
    ReportMemoMisuse(file, line,
                     "Attempt to copy a memo buffer (the source) not noted in memo area list - not "
                     "copied.");
    return 0;
  }
  ReportMemoMisuse(file, line,
                   "Attempt to copy a memo buffer (the source) not noted in memo area list - copied "
                   "anyway.");
  // The copy's result is dropped here: 0 marks the unlisted source even though the text was
  // written.
  copy_bounded(dst, source, file, line);
  return 0;
}

KV_API char* KV_STDCALL KVDBIO_MemoCopyAlloc(uint32_t capacity, char** out, const char* source,
                                             const char* file, int32_t line) {
  char* buffer = KVDBIO_MemoAlloc(capacity, file, line);
  if (out != nullptr) *out = buffer;
  // With a null source the copy reports and returns, leaving the empty text that the allocation
  // set.
  if (buffer != nullptr) KVDBIO_MemoCopy(buffer, source, file, line);
  return buffer;
}

KV_API int32_t KV_STDCALL KVDBIO_MemoClear(char* buffer, const char* file, int32_t line) {
  bool listed = lpFindMemoNode(buffer) != nullptr;
  if (!listed)
    ReportMemoMisuse(file, line, "Attempt to clear memo buffer not noted in memo area list - cleared anyway.");
  if (buffer != nullptr) buffer[0] = '\0';
  return listed ? 1 : 0;
}

KV_API int32_t KV_STDCALL KVDBIO_MemoIsEmpty(const char* buffer, const char* file, int32_t line) {
  if (lpFindMemoNode(buffer) == nullptr)
    ReportMemoMisuse(file, line, "Attempt to clear memo buffer not noted in memo area list.");
  return buffer == nullptr || buffer[0] == '\0' ? 1 : 0;
}

KV_API int32_t KV_STDCALL KVDBIO_MemoIsValid(const char* buffer, const char*, int32_t) {
  // Only the exact start address counts; a pointer inside a listed buffer is not valid.
  return lpFindMemoNode(buffer) != nullptr ? 1 : 0;
}

KV_API int32_t KV_STDCALL KVDBIO_MemosAllFreed(const char*, int32_t) {
  if (head() == nullptr) return 1;
  ScrnPrintStart("Unfreed memo allocations");
  while (MemoNode* node = head()) {
    if (QAReportingOrDebuggingKVDESIGN()) {
      char text[600];
      std::snprintf(text, sizeof text, "%10d bytes capacity at %08" PRIXPTR " allocated at %s line %d",
                    static_cast<int>(node->capacity), address(node->buffer), node->file, node->line);
      ScrnPrintLine(text);
    }
    // The head moves on before the node is freed, so the loop's next read of it never meets
    // released memory.
    head() = node->next;
    free_node(node);
  }
  ScrnPrintEnd(QAReportingOrDebuggingKVDESIGN());
  memo_box(
      "Some memo buffers have not been freed. The accompanying report shows the details.\nThey have "
      "now all been freed.");
  return 0;
}

}  // KV_EXTERN_C
