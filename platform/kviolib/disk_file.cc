#include "disk_file.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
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

// Bytes kept apart at the start of a buffered file: its header goes out last.
constexpr size_t kHeadRoom = 512;
// Most bytes a buffered file holds in memory beyond its head.
constexpr size_t kTailLimit = size_t{8} << 20;

size_t page_size() {
  static const size_t size = [] {
    long page = sysconf(_SC_PAGESIZE);
    return static_cast<size_t>(page > 0 ? page : 4096);
  }();
  return size;
}

// ---- Copies out of a mapping that the file may no longer back ----
//
// A fault inside a guarded copy jumps back out of it; any other bus error
// goes on to whoever handled the signal before us, or to the default action.
struct Guard {
  sigjmp_buf* jump = nullptr;
  const unsigned char* from = nullptr;
  const unsigned char* to = nullptr;
};
thread_local Guard t_guard;
struct sigaction g_previous_bus;

void on_bus_error(int signal_number, siginfo_t* info, void* context) {
  Guard& guard = t_guard;
  const auto* at = static_cast<const unsigned char*>(info->si_addr);
  if (guard.jump != nullptr && at >= guard.from && at < guard.to) {
    sigjmp_buf* jump = guard.jump;
    guard.jump = nullptr;
    siglongjmp(*jump, 1);
  }
  if ((g_previous_bus.sa_flags & SA_SIGINFO) != 0 && g_previous_bus.sa_sigaction != nullptr) {
    g_previous_bus.sa_sigaction(signal_number, info, context);
    return;
  }
  if ((g_previous_bus.sa_flags & SA_SIGINFO) == 0 && g_previous_bus.sa_handler != SIG_DFL &&
      g_previous_bus.sa_handler != SIG_IGN) {
    g_previous_bus.sa_handler(signal_number);
    return;
  }
  // The faulting access runs again and meets the default action.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
}

void install_bus_guard() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    sigemptyset(&action.sa_mask);
    // No mask to restore after the jump: the signal stays deliverable.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigaction(SIGBUS, &action, &g_previous_bus);
  });
}

// False when the source stopped being backed by the file part-way.
__attribute__((noinline)) bool guarded_copy(void* to, const unsigned char* from, size_t length) {
  Guard& guard = t_guard;
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) return false;
  guard.from = from;
  guard.to = from + length;
  guard.jump = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guard.jump = nullptr;
  return true;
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

void DiskFile::unmap() {
  if (map_ != nullptr) ::munmap(map_, map_length_);
  map_ = nullptr;
  map_length_ = 0;
}

bool DiskFile::map_to(uint64_t end) {
  if (map_refused_ || fd_ < 0) return false;
  // Room to grow, so that a file written as it is read is not mapped anew each time.
  uint64_t want = end + end / 2 + (uint64_t{1} << 20);
  want = (want + page_size() - 1) / page_size() * page_size();
  if (want > SIZE_MAX / 4) return false;
  install_bus_guard();
  void* p = ::mmap(nullptr, static_cast<size_t>(want), PROT_READ, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) {
    // A file system that cannot map is read by system calls.
    map_refused_ = true;
    return false;
  }
  unmap();
  map_ = static_cast<unsigned char*>(p);
  map_length_ = static_cast<size_t>(want);
  return true;
}

size_t DiskFile::read_mapped(unsigned char* out, size_t length, uint64_t offset) {
  constexpr size_t kNo = SIZE_MAX;
  if (map_refused_) return kNo;
  if (offset + length > known_size_) {
    // Perhaps the file grew since: look again.
    struct stat st;
    if (fstat(fd_, &st) != 0) return kNo;
    known_size_ = static_cast<uint64_t>(st.st_size);
  }
  if (offset >= known_size_) return 0;
  size_t have = static_cast<size_t>(std::min<uint64_t>(length, known_size_ - offset));
  if (offset + have > map_length_ && !map_to(known_size_)) return kNo;
  if (!guarded_copy(out, map_ + offset, have)) {
    // Cut short under us: the system call tells what the file holds now.
    known_size_ = 0;
    return kNo;
  }
  return have;
}

size_t DiskFile::read_some(void* buffer, size_t length, uint64_t offset) {
  auto* out = static_cast<unsigned char*>(buffer);
  bump(kind_, kReads, 1);
  if (buffering_) {
    size_t done = read_buffered(out, length, offset);
    bump(kind_, kBytesRead, done);
    return done;
  }
  size_t done = read_mapped(out, length, offset);
  if (done != SIZE_MAX) {
    bump(kind_, kBytesRead, done);
    return done;
  }
  done = 0;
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

void DiskFile::check_size(uint64_t end, int short_cause) {
  if (buffering_) {
    if (end > buffered_size_) fail(short_cause);
    return;
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) fail(KVIO_CAUSE_READ_FAILED);
  known_size_ = static_cast<uint64_t>(st.st_size);
  if (end > known_size_) fail(short_cause);
}

void DiskFile::write_through(const void* buffer, size_t length, uint64_t offset) {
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
  known_size_ = std::max(known_size_, offset + done);
  if (done != length) fail(KVIO_CAUSE_WRITE_FAILED);
}

void DiskFile::write(const void* buffer, size_t length, uint64_t offset) {
  if (!writable_) fail(KVIO_CAUSE_READ_ONLY);
  if (!buffering_) {
    write_through(buffer, length, offset);
    return;
  }
  auto* in = static_cast<const unsigned char*>(buffer);
  uint64_t end = offset + length;
  buffered_size_ = std::max(buffered_size_, end);
  if (offset < kHeadRoom) {
    size_t upto = static_cast<size_t>(std::min<uint64_t>(end, kHeadRoom));
    std::memcpy(head_.data() + offset, in, upto - offset);
    head_length_ = std::max(head_length_, upto);
    if (head_dirty_to_ == 0) head_dirty_from_ = static_cast<size_t>(offset);
    head_dirty_from_ = std::min(head_dirty_from_, static_cast<size_t>(offset));
    head_dirty_to_ = std::max(head_dirty_to_, upto);
    in += upto - offset;
    offset = upto;
  }
  if (offset >= end) return;
  size_t rest = static_cast<size_t>(end - offset);
  uint64_t tail_end = tail_start_ + tail_.size();
  if (tail_.empty()) {
    tail_start_ = offset;
  } else if (offset < tail_start_ || offset > tail_end) {
    // Not next to what is held: that goes out first.
    write_tail();
    tail_start_ = offset;
  }
  size_t at = static_cast<size_t>(offset - tail_start_);
  if (at + rest > tail_.size()) tail_.resize(at + rest);
  std::memcpy(tail_.data() + at, in, rest);
  if (tail_.size() >= kTailLimit) write_tail();
}

void DiskFile::write_tail() {
  if (tail_.empty()) return;
  std::vector<unsigned char> out;
  out.swap(tail_);
  uint64_t start = tail_start_;
  tail_start_ += out.size();
  write_through(out.data(), out.size(), start);
}

size_t DiskFile::read_buffered(unsigned char* out, size_t length, uint64_t offset) {
  if (offset >= buffered_size_) return 0;
  length = static_cast<size_t>(std::min<uint64_t>(length, buffered_size_ - offset));
  size_t done = 0;
  if (offset < kHeadRoom) {
    size_t upto = static_cast<size_t>(std::min<uint64_t>(offset + length, kHeadRoom));
    std::memcpy(out, head_.data() + offset, upto - offset);
    done = upto - static_cast<size_t>(offset);
  }
  if (done == length) return done;
  uint64_t from = offset + done;
  uint64_t end = offset + length;
  uint64_t tail_end = tail_start_ + tail_.size();
  if (!tail_.empty() && from >= tail_start_ && end <= tail_end) {
    std::memcpy(out + done, tail_.data() + (from - tail_start_), static_cast<size_t>(end - from));
    return length;
  }
  // What is held must be on disk before the disk is read over it.
  if (!tail_.empty() && from < tail_end && end > tail_start_) write_tail();
  size_t got = 0;
  while (done + got < length) {
    ssize_t n = ::pread(fd_, out + done + got, length - done - got, static_cast<off_t>(from + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(KVIO_CAUSE_READ_FAILED);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return done + got;
}

uint64_t DiskFile::size() {
  if (buffering_) return buffered_size_;
  struct stat st;
  if (fstat(fd_, &st) != 0) fail(KVIO_CAUSE_READ_FAILED);
  known_size_ = static_cast<uint64_t>(st.st_size);
  return known_size_;
}

const unsigned char* DiskFile::header(size_t length) {
  if (length > sizeof header_copy_) fail(KVIO_CAUSE_BAD_ARGUMENT);
  if (buffering_) return head_.data();
  // Only from a mapping that the file fills up to the header's end: a copy
  // from a file cut shorter meanwhile faults and is read again below.
  if (!map_refused_ && length <= known_size_) {
    if (map_ == nullptr) map_to(known_size_);
    if (map_ != nullptr && guarded_copy(header_copy_, map_, length)) return header_copy_;
    known_size_ = 0;
  }
  std::memset(header_copy_, 0, sizeof header_copy_);
  size_t got = read_some(header_copy_, length, 0);
  if (got == length && !map_refused_) known_size_ = std::max<uint64_t>(known_size_, length);
  return header_copy_;
}

void DiskFile::prefetch(uint64_t offset, size_t length) const {
  if (map_ == nullptr || offset + length > std::min<uint64_t>(known_size_, map_length_)) return;
  for (size_t at = 0; at < length; at += 64) __builtin_prefetch(map_ + offset + at);
  __builtin_prefetch(map_ + offset + length - 1);
}

void DiskFile::start_buffering() {
  if (buffering_ || !writable_) return;
  uint64_t now = size();
  head_.assign(kHeadRoom, 0);
  head_length_ = static_cast<size_t>(std::min<uint64_t>(now, kHeadRoom));
  read_exact(head_.data(), head_length_, 0, KVIO_CAUSE_READ_FAILED);
  head_dirty_from_ = head_dirty_to_ = 0;
  tail_.clear();
  tail_start_ = std::max<uint64_t>(now, kHeadRoom);
  buffered_size_ = now;
  buffering_ = true;
}

void DiskFile::flush() {
  if (!buffering_) return;
  // Whatever happens, nothing stays held: a failure is reported once.
  buffering_ = false;
  std::vector<unsigned char> head, tail;
  head.swap(head_);
  tail.swap(tail_);
  size_t from = head_dirty_from_, to = head_dirty_to_;
  if (!tail.empty()) write_through(tail.data(), tail.size(), tail_start_);
  if (to > from) write_through(head.data() + from, to - from, from);
}

bool DiskFile::close() {
  bool ok = true;
  if (buffering_) {
    try {
      flush();
    } catch (const Failure&) {
      ok = false;
    }
  }
  unmap();
  if (fd_ >= 0) {
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
  }
  return ok;
}

}  // namespace kvio
