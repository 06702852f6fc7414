#include "memo_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dbt_format.h"
#include "kviolib/kviolib.h"
#include "little_endian.h"

namespace kvio {
namespace {
constexpr size_t kLongestText = KVIO_MEMO_BUFFER_SIZE - 1;
}  // namespace

uint32_t parse_memo_reference(const char* reference) {
  uint64_t block = 0;
  bool digits = false, after_digits = false;
  for (int i = 0; i < dbt::kRefLength; ++i) {
    char c = reference[i];
    if (c == ' ' || c == '\0') {
      if (digits) after_digits = true;
      continue;
    }
    if (c < '0' || c > '9' || after_digits) fail(KVIO_CAUSE_BAD_BLOCK);
    digits = true;
    block = block * 10 + static_cast<uint64_t>(c - '0');
    if (block > UINT32_MAX) fail(KVIO_CAUSE_BAD_BLOCK);
  }
  if (digits && block == 0) fail(KVIO_CAUSE_BAD_BLOCK);
  return static_cast<uint32_t>(block);
}

void MemoFile::create(const std::string& path) {
  unsigned char header[dbt::kBlockSize] = {};
  put_u32(header + dbt::kOffNextFree, 1);
  header[dbt::kOffVersion] = dbt::kVersion;
  auto file = DiskFile::create(path, Kind::Memo);
  file->write(header, sizeof header, 0);
  if (!file->close()) fail(KVIO_CAUSE_WRITE_FAILED);
}

std::unique_ptr<MemoFile> MemoFile::open(const std::string& path, bool writable) {
  std::unique_ptr<MemoFile> mf(new MemoFile(DiskFile::open(path, Kind::Memo, writable)));
  unsigned char head[4];
  mf->file_->read_exact(head, sizeof head, 0, KVIO_CAUSE_BAD_HEADER);
  if (get_u32(head) == 0) fail(KVIO_CAUSE_BAD_HEADER);
  return mf;
}

uint32_t MemoFile::next_free() {
  // The live header view: no read per memo, and another writer's update is seen.
  uint32_t next = get_u32(file_->header(dbt::kOffNextFree + 4) + dbt::kOffNextFree);
  if (next == 0) fail(KVIO_CAUSE_BAD_HEADER);
  return next;
}

size_t MemoFile::read_text(uint32_t block, size_t limit, bool* complete) {
  // A block at or past the end of the file reads nothing and fails below as a bad block.
  uint64_t start = static_cast<uint64_t>(block) * dbt::kBlockSize;
  // Enough for the text, its end mark and what a first read brings along.
  if (scratch_.size() < limit + 2) scratch_.resize(limit + 2);
  size_t have = 0, scanned = 0;
  size_t chunk = dbt::kBlockSize;
  while (true) {
    size_t want = std::min(chunk, limit + 2 - have);
    size_t got = want ? file_->read_some(scratch_.data() + have, want, start + have) : 0;
    have += got;
    // Look for 0x1A 0x1A, starting one byte back in case a pair straddles reads.
    size_t from = scanned > 0 ? scanned - 1 : 0;
    for (size_t i = from; i + 1 < have; ++i) {
      const void* mark = std::memchr(scratch_.data() + i, dbt::kEndMark, have - 1 - i);
      if (mark == nullptr) break;
      i = static_cast<size_t>(static_cast<const unsigned char*>(mark) - scratch_.data());
      if (scratch_[i + 1] == dbt::kEndMark) {
        if (i > limit) break;
        *complete = true;
        return i;
      }
    }
    scanned = have;
    if (have >= limit + 2) {
      *complete = false;
      return limit;
    }
    if (got < want || want == 0) fail(KVIO_CAUSE_BAD_BLOCK);  // the file ends inside the memo
    chunk *= 2;
  }
}

bool MemoFile::short_of_header() {
  uint64_t next = next_free();
  uint64_t size = file_->size();
  if (next <= 1 || size >= next * dbt::kBlockSize) return false;
  uint64_t last = (next - 1) * dbt::kBlockSize;
  if (size <= last) return true;
  // Whole when the end mark of the last memo is there (it may straddle into the last block).
  std::vector<unsigned char> tail(static_cast<size_t>(size - last + 1));
  size_t got = file_->read_some(tail.data(), tail.size(), last - 1);
  for (size_t i = 0; i + 1 < got; ++i)
    if (tail[i] == dbt::kEndMark && tail[i + 1] == dbt::kEndMark) return false;
  return true;
}

bool MemoFile::get(const char* reference, char* buffer, size_t capacity) {
  uint32_t block = parse_memo_reference(reference);
  buffer[0] = '\0';
  if (block == 0) return true;
  if (block >= next_free()) fail(KVIO_CAUSE_BAD_BLOCK);
  bool complete = false;
  size_t length = 0;
  try {
    length = read_text(block, capacity - 1, &complete);
  } catch (const Failure& f) {
    if (f.cause == KVIO_CAUSE_BAD_BLOCK && short_of_header()) fail(KVIO_CAUSE_SHORT_FILE);
    throw;
  }
  std::memcpy(buffer, scratch_.data(), length);
  buffer[length] = '\0';
  return complete;
}

void MemoFile::put(const char* text, char* reference) {
  if (!file_->writable()) fail(KVIO_CAUSE_READ_ONLY);
  // Writing on would zero-fill what was lost and let its memos read as empty.
  if (short_of_header()) fail(KVIO_CAUSE_SHORT_FILE);
  size_t length = strnlen(text, kLongestText + 1);
  if (length > kLongestText || std::memchr(text, dbt::kEndMark, length) != nullptr)
    fail(KVIO_CAUSE_BAD_MEMO);
  uint32_t next = next_free();
  size_t blocks = (length + 2 + dbt::kBlockSize - 1) / dbt::kBlockSize;

  uint32_t old_block = parse_memo_reference(reference);
  uint32_t target = 0;
  if (old_block != 0 && old_block < next) {
    // The old memo's blocks are reused when the new text fits in them.
    // An old memo that cannot be read whole is left alone.
    try {
      bool complete = false;
      size_t old_length = read_text(old_block, kLongestText, &complete);
      size_t old_blocks = (old_length + 2 + dbt::kBlockSize - 1) / dbt::kBlockSize;
      if (complete && blocks <= old_blocks) target = old_block;
    } catch (const Failure& f) {
      if (f.cause != KVIO_CAUSE_BAD_BLOCK) throw;
    }
  }

  std::vector<unsigned char> image(blocks * dbt::kBlockSize, 0);
  std::memcpy(image.data(), text, length);
  image[length] = dbt::kEndMark;
  image[length + 1] = dbt::kEndMark;
  if (target != 0) {
    // In place: only the text and its end mark, so the memo never grows past its blocks.
    file_->write(image.data(), length + 2, static_cast<uint64_t>(target) * dbt::kBlockSize);
  } else {
    // New blocks after everything the file holds, even when another writer
    // left the header behind its last memo.
    uint64_t size_blocks = (file_->size() + dbt::kBlockSize - 1) / dbt::kBlockSize;
    uint64_t start = std::max<uint64_t>(next, size_blocks);
    if (start + blocks > UINT32_MAX) fail(KVIO_CAUSE_BAD_MEMO);
    target = static_cast<uint32_t>(start);
    // The memo first, then the header that hands its blocks out.
    file_->write(image.data(), image.size(), start * dbt::kBlockSize);
    unsigned char head[4];
    put_u32(head, static_cast<uint32_t>(start + blocks));
    file_->write(head, sizeof head, dbt::kOffNextFree);
  }
  char text_ref[dbt::kRefLength + 1];
  std::snprintf(text_ref, sizeof text_ref, "%10u", target);
  std::memcpy(reference, text_ref, dbt::kRefLength);
}

}  // namespace kvio
