/*
 * Creates, opens and edits fixed-length record files, where record n sits at a computed offset and
 * starts with a one-byte deletion flag. Creation checks the field list and writes a complete empty
 * file; opening parses the same header back and rejects one whose parts disagree. Both sides then
 * rely on the header and record lengths kept at open, and on one scratch buffer shared by get()
 * and put(), so calls on the same object must not overlap. Failures leave through fail(), while
 * reading past the last record is an ordinary return code.
 */
#include "record_file.h"

#include <cstring>
#include <ctime>

#include "dbf_format.h"
#include "little_endian.h"

namespace kvio {
namespace {

// Today's date as the header keeps it; worked out again only when the second changes.
void put_date(unsigned char* p) {
  // Thread-local, so threads share no cached date and need no lock. The -1 makes the first call
  // work the date out.
  thread_local time_t last = -1;
  thread_local unsigned char date[3];
  time_t now = time(nullptr);
  if (now != last) {
    struct tm local;
    if (localtime_r(&now, &local) == nullptr) std::memset(&local, 0, sizeof local);
    // tm_year counts from 1900, so 2024 is stored as 124; tm_mon counts from 0, hence the + 1
    // below.
    date[0] = static_cast<unsigned char>(local.tm_year & 0xFF);
    date[1] = static_cast<unsigned char>(local.tm_mon + 1);
    date[2] = static_cast<unsigned char>(local.tm_mday);
    last = now;
  }
  std::memcpy(p, date, sizeof date);
}

// A name needs 1 to 10 characters, which leaves room for the terminating zero that open() puts in
// an 11-byte name.
bool valid_field(const FieldDescriptor& f) {
  size_t name_length = strnlen(f.name, sizeof f.name);
  if (name_length == 0 || name_length > 10) return false;
  for (size_t i = 0; i < name_length; ++i) {
    char c = f.name[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  switch (f.type) {
    case 'C': return f.length >= 1 && f.decimals == 0;
    // Decimals must be fewer than the length: length 5 with 4 decimals passes, 5 with 5 is
    // refused.
    case 'N': return f.length >= 1 && f.length <= 19 && f.decimals < f.length && f.decimals <= 15;
    case 'L': return f.length == 1 && f.decimals == 0;
    case 'D': return f.length == 8 && f.decimals == 0;
    case 'M': return f.length == 10 && f.decimals == 0;
    default: return false;
  }
}

}  // namespace

// All arguments are checked before DiskFile::create() runs, so a bad field list touches no file.
void RecordFile::create(const std::string& path, int count, const FieldDescriptor* fields) {
  if (fields == nullptr || count < 1 || count > KVIO_MAX_FIELDS) fail(KVIO_CAUSE_BAD_ARGUMENT);
  // Starts at 1 for the deletion flag: fields of 10 and 5 bytes give a record length of 16.
  int record_length = 1;
  bool memo = false;
  for (int i = 0; i < count; ++i) {
    if (!valid_field(fields[i])) fail(KVIO_CAUSE_BAD_ARGUMENT);
    record_length += fields[i].length;
    memo = memo || fields[i].type == 'M';
  }
  if (record_length > KVIO_MAX_RECORD_LENGTH) fail(KVIO_CAUSE_BAD_ARGUMENT);
  int header_length = dbf::kHeaderSize + count * dbf::kDescriptorSize + 1;
  // One byte more than the header, for the end-of-file mark of a file without records. The zero
  // fill also pads names shorter than 10 characters.
  std::vector<unsigned char> image(header_length + 1, 0);
  image[dbf::kOffVersion] = memo ? dbf::kVersionWithMemo : dbf::kVersion;
  put_date(&image[dbf::kOffDate]);
  put_u32(&image[dbf::kOffCount], 0);
  put_u16(&image[dbf::kOffHeaderLength], static_cast<uint16_t>(header_length));
  put_u16(&image[dbf::kOffRecordLength], static_cast<uint16_t>(record_length));
  for (int i = 0; i < count; ++i) {
    unsigned char* d = &image[dbf::kHeaderSize + i * dbf::kDescriptorSize];
    std::memcpy(d + dbf::kOffFieldName, fields[i].name, strnlen(fields[i].name, 10));
    d[dbf::kOffFieldType] = static_cast<unsigned char>(fields[i].type);
    d[dbf::kOffFieldLength] = fields[i].length;
    d[dbf::kOffFieldDecimals] = fields[i].decimals;
  }
  image[header_length - 1] = dbf::kTerminator;
  image[header_length] = dbf::kEndOfFile;
  auto file = DiskFile::create(path, Kind::Record);
  file->write(image.data(), image.size(), 0);
  if (!file->close()) fail(KVIO_CAUSE_WRITE_FAILED);
}

std::unique_ptr<RecordFile> RecordFile::open(const std::string& path, bool writable) {
  std::unique_ptr<RecordFile> rf(new RecordFile(DiskFile::open(path, Kind::Record, writable)));
  unsigned char head[dbf::kHeaderSize];
  rf->file_->read_exact(head, sizeof head, 0, KVIO_CAUSE_BAD_HEADER);
  if (head[dbf::kOffVersion] != dbf::kVersion && head[dbf::kOffVersion] != dbf::kVersionWithMemo)
    fail(KVIO_CAUSE_BAD_HEADER);
  rf->header_length_ = get_u16(&head[dbf::kOffHeaderLength]);
  rf->record_length_ = get_u16(&head[dbf::kOffRecordLength]);
  uint32_t count = get_u32(&head[dbf::kOffCount]);
  uint64_t size = rf->file_->size();
  if (rf->header_length_ < dbf::kHeaderSize + dbf::kDescriptorSize + 1 ||
      rf->header_length_ > size || rf->record_length_ < 2 ||
      rf->record_length_ > KVIO_MAX_RECORD_LENGTH)
    fail(KVIO_CAUSE_BAD_HEADER);

  // The subtraction cannot wrap: the check above guarantees room for at least one descriptor and
  // the terminator.
  std::vector<unsigned char> table(rf->header_length_ - dbf::kHeaderSize);
  rf->file_->read_exact(table.data(), table.size(), dbf::kHeaderSize, KVIO_CAUSE_BAD_HEADER);
  uint32_t total = 1;
  size_t at = 0;
  bool ended = false;
  while (at < table.size()) {
    if (table[at] == dbf::kTerminator) {
      ended = true;
      break;
    }
    // A rest too short for a whole descriptor leaves `ended` false, so the header is refused
    // below.
    if (at + dbf::kDescriptorSize > table.size()) break;
    const unsigned char* d = &table[at];
    Field f{};
    std::memcpy(f.name, d + dbf::kOffFieldName, 10);
    f.name[10] = '\0';
    f.type = static_cast<char>(d[dbf::kOffFieldType]);
    f.length = d[dbf::kOffFieldLength];
    f.decimals = d[dbf::kOffFieldDecimals];
    if (f.length == 0 || f.name[0] == '\0') fail(KVIO_CAUSE_BAD_HEADER);
    total += static_cast<uint32_t>(f.length);
    rf->fields_.push_back(f);
    at += dbf::kDescriptorSize;
  }
  // The flag byte and the field lengths must add up exactly to the stored record length, or field
  // positions would be wrong.
  if (!ended || rf->fields_.empty() || total != rf->record_length_) fail(KVIO_CAUSE_BAD_HEADER);
  // Computed in 64 bits so a huge count cannot wrap. A 97-byte header and 3 records of 16 bytes
  // need 145 bytes; a longer file is accepted, since an end mark may follow.
  if (rf->header_length_ + static_cast<uint64_t>(count) * rf->record_length_ > size)
    fail(KVIO_CAUSE_BAD_COUNT);
  // The extra byte holds the end mark that put() writes after an appended record.
  rf->scratch_.resize(rf->record_length_ + 1);
  return rf;
}

uint32_t RecordFile::count() { return get_u32(file_->header(dbf::kHeaderSize) + dbf::kOffCount); }

int RecordFile::get(uint32_t number, char* buffer, uint8_t* status) {
  // Numbers start at 1; 0 would wrap in offset_of().
  if (number == 0) fail(KVIO_CAUSE_BAD_ARGUMENT);
  if (number > count()) return KVIO_PAST_END;
  // A count that runs past the end of the file is damage, not the end.
  file_->read_exact(scratch_.data(), record_length_, offset_of(number), KVIO_CAUSE_BAD_COUNT);
  // Zeros in a record of text may be what a mapping shows past the end of a
  // file cut short: only the file's size tells.
  if (std::memchr(scratch_.data(), 0, record_length_) != nullptr)
    file_->check_size(offset_of(number) + record_length_, KVIO_CAUSE_BAD_COUNT);
  // Copies the fields without the flag byte and adds no terminating zero, so the buffer needs
  // record_length() - 1 bytes.
  std::memcpy(buffer, scratch_.data() + 1, record_length_ - 1);
  *status = scratch_[0] == dbf::kDeleted ? 1 : 0;
  return KVIO_OK;
}

// Date and count are adjacent in the header, so one 7-byte write updates both.
void RecordFile::write_count(uint32_t count) {
  unsigned char part[7];
  put_date(part);
  put_u32(part + 3, count);
  file_->write(part, sizeof part, dbf::kOffDate);
}

void RecordFile::put(uint32_t number, const char* buffer) {
  if (!file_->writable()) fail(KVIO_CAUSE_READ_ONLY);
  uint32_t n = count();
  // Number n + 1 appends; anything higher would leave a gap. At UINT32_MAX the count has no room
  // to grow.
  if (number == 0 || number > n + 1 || n == UINT32_MAX) fail(KVIO_CAUSE_BAD_RECORD);
  scratch_[0] = dbf::kLive;
  std::memcpy(scratch_.data() + 1, buffer, record_length_ - 1);
  // Overwriting writes the live flag too, so it brings a deleted record back; count and header
  // date stay as they are.
  if (number <= n) {
    file_->write(scratch_.data(), record_length_, offset_of(number));
    return;
  }
  // The record (and the end mark after it) first, then the count that makes
  // it part of the file: a write cut short leaves the old count standing.
  scratch_[record_length_] = static_cast<char>(dbf::kEndOfFile);
  file_->write(scratch_.data(), record_length_ + 1, offset_of(number));
  write_count(n + 1);
}

void RecordFile::update(uint32_t number, const char* buffer) {
  if (!file_->writable()) fail(KVIO_CAUSE_READ_ONLY);
  if (number == 0 || number > count()) fail(KVIO_CAUSE_BAD_RECORD);
  // Starts one byte into the record, so unlike put() it keeps the deletion flag.
  file_->write(buffer, record_length_ - 1, offset_of(number) + 1);
}

// Only the flag byte changes: the data stays, later records keep their numbers, and get() still
// returns the record with status 1.
void RecordFile::remove(uint32_t number) {
  if (!file_->writable()) fail(KVIO_CAUSE_READ_ONLY);
  if (number == 0 || number > count()) fail(KVIO_CAUSE_BAD_RECORD);
  const char flag = dbf::kDeleted;
  file_->write(&flag, 1, offset_of(number));
}

}  // namespace kvio
