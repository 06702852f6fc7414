// A memo file (.DBT). Nothing is kept between calls: the next free block is
// read from the header whenever a memo is written.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk_file.h"

namespace kvio {

class MemoFile {
 public:
  static void create(const std::string& path);
  static std::unique_ptr<MemoFile> open(const std::string& path, bool writable);

  // Fills a zero-terminated text of at most capacity - 1 characters; false
  // when the memo was longer (the buffer then holds its start).
  bool get(const char* reference, char* buffer, size_t capacity);
  void put(const char* text, char* reference);
  // Writes held in memory until flush() (or close): a file built from scratch.
  void build() { file_->start_buffering(); }
  void flush() { file_->flush(); }
  bool close() { return file_->close(); }

 private:
  explicit MemoFile(std::unique_ptr<DiskFile> file) : file_(std::move(file)) {}
  uint32_t next_free();
  // The file ends before the blocks its header hands out: a truncated file,
  // whose lost memos cannot come back. A last block cut short right after
  // its end mark, as some writers leave it, is whole.
  bool short_of_header();
  // The text of the memo at `block`, at most `limit` bytes; `complete` tells
  // whether its end mark was found within the limit.
  size_t read_text(uint32_t block, size_t limit, bool* complete);

  std::unique_ptr<DiskFile> file_;
  std::vector<unsigned char> scratch_;
};

// Block number of a reference; 0 for ten blanks; throws on a malformed one.
uint32_t parse_memo_reference(const char* reference);

}  // namespace kvio
