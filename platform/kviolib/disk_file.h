// One open file of the engine: positioned reads and writes that check their
// length, the I/O counters, a live read-only view of the header, and the
// write-fault hook the tests use.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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
  uint64_t size();
  // The first `length` bytes of the file as they are now: a shared mapping
  // when the file system gives one (no system call), else a fresh read.
  const unsigned char* header(size_t length);
  // False when the descriptor could not be closed cleanly.
  bool close();

 private:
  DiskFile(int fd, Kind kind, bool writable, std::string path);
  int fd_;
  Kind kind_;
  bool writable_;
  std::string path_;
  void* map_ = nullptr;
  size_t map_length_ = 0;
  unsigned char header_copy_[512] = {};
};

namespace testing {
// Declared for the tests in include/kviolib/testing.h.
void set_write_fault(const std::string& path_part, long writes_allowed, size_t partial_bytes);
void clear_write_fault();
}  // namespace testing

}  // namespace kvio
