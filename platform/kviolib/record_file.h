// A record file (.DBF). The header's record count is read afresh on every
// call (through the live header view), so records that another process
// appends are seen at once; only the field table, which never changes, is kept.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk_file.h"
#include "kviolib/kviolib.h"

namespace kvio {

struct Field {
  char name[11];
  char type;
  int length;
  int decimals;
};

class RecordFile {
 public:
  static void create(const std::string& path, int count, const FieldDescriptor* fields);
  static std::unique_ptr<RecordFile> open(const std::string& path, bool writable);

  uint32_t count();
  // 0, or KVIO_PAST_END.
  int get(uint32_t number, char* buffer, uint8_t* status);
  void put(uint32_t number, const char* buffer);
  void update(uint32_t number, const char* buffer);
  void remove(uint32_t number);
  // A hint that record `number` is read next (nothing for a number out of range).
  void prefetch(uint32_t number) const {
    if (number != 0) file_->prefetch(offset_of(number), static_cast<size_t>(record_length_));
  }
  const std::vector<Field>& fields() const { return fields_; }
  int record_length() const { return record_length_; }
  // Writes held in memory until flush() (or close): a file built from scratch.
  void build() { file_->start_buffering(); }
  void flush() { file_->flush(); }
  bool close() { return file_->close(); }

 private:
  explicit RecordFile(std::unique_ptr<DiskFile> file) : file_(std::move(file)) {}
  uint64_t offset_of(uint32_t number) const {
    return header_length_ + static_cast<uint64_t>(number - 1) * record_length_;
  }
  void write_count(uint32_t count);

  std::unique_ptr<DiskFile> file_;
  std::vector<Field> fields_;
  uint32_t header_length_ = 0;
  uint32_t record_length_ = 0;
  std::vector<char> scratch_;
};

}  // namespace kvio
