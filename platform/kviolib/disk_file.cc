#include "disk_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "kviolib/kviolib.h"

namespace kvio {

void fail(int cause) { throw Failure{cause}; }

namespace {
std::atomic<uint32_t> g_counts[15];

void bump(Kind kind, int which, uint64_t amount) {
  g_counts[static_cast<int>(kind) * 5 + which].fetch_add(static_cast<uint32_t>(amount),
                                                          std::memory_order_relaxed);
}
enum { kReads = 0, kBytesRead = 1, kWrites = 2, kBytesWritten = 3, kOpens = 4 };

std::mutex g_fault_mutex;
bool g_fault_on = false;
std::string g_fault_part;
long g_fault_writes_left = 0;
size_t g_fault_partial = 0;

// How many of `length` bytes this write may put on disk (length when no fault applies).
size_t fault_allowance(const std::string& path, size_t length) {
  std::lock_guard<std::mutex> lock(g_fault_mutex);
  if (!g_fault_on || path.find(g_fault_part) == std::string::npos) return length;
  if (g_fault_writes_left > 0) {
    --g_fault_writes_left;
    return length;
  }
  size_t allowed = std::min(length, g_fault_partial);
  g_fault_partial = 0;  // after the failing write nothing reaches the disk
  return allowed;
}
}  // namespace

void count_reset() {
  for (auto& c : g_counts) c.store(0, std::memory_order_relaxed);
}
void count_get(uint32_t out[15]) {
  for (int i = 0; i < 15; ++i) out[i] = g_counts[i].load(std::memory_order_relaxed);
}

namespace testing {
void set_write_fault(const std::string& path_part, long writes_allowed, size_t partial_bytes) {
  std::lock_guard<std::mutex> lock(g_fault_mutex);
  g_fault_on = true;
  g_fault_part = path_part;
  g_fault_writes_left = writes_allowed;
  g_fault_partial = partial_bytes;
}
void clear_write_fault() {
  std::lock_guard<std::mutex> lock(g_fault_mutex);
  g_fault_on = false;
}
}  // namespace testing

DiskFile::DiskFile(int fd, Kind kind, bool writable, std::string path)
    : fd_(fd), kind_(kind), writable_(writable), path_(std::move(path)) {}

DiskFile::~DiskFile() { close(); }

std::unique_ptr<DiskFile> DiskFile::open(const std::string& path, Kind kind, bool writable) {
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) fail(KVIO_CAUSE_OPEN_FAILED);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(KVIO_CAUSE_OPEN_FAILED);
  }
  bump(kind, kOpens, 1);
  return std::unique_ptr<DiskFile>(new DiskFile(fd, kind, writable, path));
}

std::unique_ptr<DiskFile> DiskFile::create(const std::string& path, Kind kind) {
  // A new inode: another process that has the old file open (and mapped)
  // keeps its own file rather than seeing it cut to nothing.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail(KVIO_CAUSE_OPEN_FAILED);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) fail(KVIO_CAUSE_OPEN_FAILED);
  bump(kind, kOpens, 1);
  return std::unique_ptr<DiskFile>(new DiskFile(fd, kind, true, path));
}

size_t DiskFile::read_some(void* buffer, size_t length, uint64_t offset) {
  size_t done = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  bump(kind_, kReads, 1);
  while (done < length) {
    ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(KVIO_CAUSE_READ_FAILED);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bump(kind_, kBytesRead, done);
  return done;
}

void DiskFile::read_exact(void* buffer, size_t length, uint64_t offset, int short_cause) {
  if (read_some(buffer, length, offset) != length) fail(short_cause);
}

void DiskFile::write(const void* buffer, size_t length, uint64_t offset) {
  if (!writable_) fail(KVIO_CAUSE_READ_ONLY);
  size_t allowed = fault_allowance(path_, length);
  size_t done = 0;
  auto* in = static_cast<const unsigned char*>(buffer);
  bump(kind_, kWrites, 1);
  while (done < allowed) {
    ssize_t n = ::pwrite(fd_, in + done, allowed - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bump(kind_, kBytesWritten, done);
  if (done != length) fail(KVIO_CAUSE_WRITE_FAILED);
}

uint64_t DiskFile::size() {
  struct stat st;
  if (fstat(fd_, &st) != 0) fail(KVIO_CAUSE_READ_FAILED);
  return static_cast<uint64_t>(st.st_size);
}

const unsigned char* DiskFile::header(size_t length) {
  if (length > sizeof header_copy_) fail(KVIO_CAUSE_BAD_ARGUMENT);
  if (map_ == nullptr) {
    // Only map once the file holds the whole header: a mapping over bytes the
    // file does not have would fault on access.
    if (size() >= length) {
      long page = sysconf(_SC_PAGESIZE);
      size_t map_length = static_cast<size_t>(page > 0 ? page : 4096);
      void* p = ::mmap(nullptr, map_length, PROT_READ, MAP_SHARED, fd_, 0);
      if (p != MAP_FAILED) {
        map_ = p;
        map_length_ = map_length;
      }
    }
  }
  if (map_ != nullptr) return static_cast<const unsigned char*>(map_);
  std::memset(header_copy_, 0, sizeof header_copy_);
  read_some(header_copy_, length, 0);
  return header_copy_;
}

bool DiskFile::close() {
  bool ok = true;
  if (map_ != nullptr) {
    ::munmap(map_, map_length_);
    map_ = nullptr;
  }
  if (fd_ >= 0) {
    ok = ::close(fd_) == 0;
    fd_ = -1;
  }
  return ok;
}

}  // namespace kvio
