// One open file of the engine: positioned reads and writes that check their
// length, the I/O counters, a live read-only view of the header, the
// write-behind buffer of files built from scratch, and the write-fault hook
// the tests use.
//
// Reads come from a read-only shared mapping of the file, which sees every
// write to the file (ours and other processes') as a read would, and is
// mapped again, larger, when the file grows past it. A file that another
// program cuts short under the mapping would fault on access; every copy out
// of the mapping runs under a guard that turns that fault into a fresh look
// at the file, so the read then ends short (and the caller reports damage)
// as a read of the cut file would.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvio {

enum class Kind { Record = 0, Memo = 1, Index = 2 };

// Thrown inside the engine, turned into a result code at the export.
struct Failure {
  int cause;
};
[[noreturn]] void fail(int cause);

// Counters: reads, bytes read, writes, bytes written, opens; per kind.
void count_reset();
void count_get(uint32_t out[15]);

class DiskFile {
 public:
  // Opens an existing file; throws Failure(KVIO_CAUSE_OPEN_FAILED).
  static std::unique_ptr<DiskFile> open(const std::string& path, Kind kind, bool writable);
  // Makes a new, empty file under that name (an old one is unlinked first).
  static std::unique_ptr<DiskFile> create(const std::string& path, Kind kind);
  ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  bool writable() const { return writable_; }
  const std::string& path() const { return path_; }
  // Bytes read, fewer only at the end of the file; throws on an I/O error.
  size_t read_some(void* buffer, size_t length, uint64_t offset);
  // Throws KVIO_CAUSE_BAD_COUNT-style cause `short_cause` when the file ends early.
  void read_exact(void* buffer, size_t length, uint64_t offset, int short_cause);
  // Throws KVIO_CAUSE_READ_ONLY or KVIO_CAUSE_WRITE_FAILED (also for a short write).
  void write(const void* buffer, size_t length, uint64_t offset);
  // Throws `short_cause` unless the file holds `end` bytes now: bytes that a
  // mapping shows as zeros may lie past the end of a file cut short.
  void check_size(uint64_t end, int short_cause);
  uint64_t size();
  // The first `length` bytes (at most 512) of the file as they are now,
  // copied without a system call where the mapping allows it.
  const unsigned char* header(size_t length);
  // Asks the processor to fetch bytes a later read will want; a hint only,
  // which never faults and reads nothing where the mapping does not reach.
  void prefetch(uint64_t offset, size_t length) const;

  // Writes from here on are held in memory (the first block apart, so that
  // the header goes out last) and go to the file in large pieces, when the
  // buffer is full and at flush(). Only for a file no other process uses.
  void start_buffering();
  bool buffering() const { return buffering_; }
  // Writes out what is held and ends buffering; throws like write().
  void flush();
  // False when the descriptor could not be closed cleanly (or, while
  // buffering, what was held could not be written).
  bool close();

 private:
  DiskFile(int fd, Kind kind, bool writable, std::string path);
  // Copies from the mapping: bytes copied, or SIZE_MAX when the mapping
  // cannot serve the read (the caller then reads by system call).
  size_t read_mapped(unsigned char* out, size_t length, uint64_t offset);
  // Maps the file again so that the mapping covers `end` bytes.
  bool map_to(uint64_t end);
  void unmap();
  size_t read_buffered(unsigned char* out, size_t length, uint64_t offset);
  void write_through(const void* buffer, size_t length, uint64_t offset);
  void write_tail();

  int fd_;
  Kind kind_;
  bool writable_;
  std::string path_;
  unsigned char* map_ = nullptr;
  size_t map_length_ = 0;
  uint64_t known_size_ = 0;  // the file's size when last looked at
  bool map_refused_ = false;
  unsigned char header_copy_[512] = {};

  // Write-behind: bytes below kHeadRoom in head_ (head_length_ of them
  // known), the rest in one run tail_ from tail_start_.
  bool buffering_ = false;
  std::vector<unsigned char> head_;
  size_t head_length_ = 0;
  size_t head_dirty_from_ = 0, head_dirty_to_ = 0;  // the part written since
  uint64_t tail_start_ = 0;
  std::vector<unsigned char> tail_;
  uint64_t buffered_size_ = 0;
};

namespace testing {
// Declared for the tests in include/kviolib/testing.h.
void set_write_fault(const std::string& path_part, long writes_allowed, size_t partial_bytes);
void clear_write_fault();
}  // namespace testing

}  // namespace kvio
