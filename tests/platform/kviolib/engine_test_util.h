// Shared by the record engine's tests: a fresh folder per test and the
// entity record layout.
#pragma once
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kviolib/kviolib.h"

namespace kvtest {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/kviolib-test.XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "";
  }
  ~TempDir() {
    if (path_.empty()) return;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
      }
      closedir(d);
    }
    rmdir(path_.c_str());
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline FieldDescriptor field(const char* name, char type, int length) {
  FieldDescriptor f{};
  std::strncpy(f.name, name, 10);
  f.type = type;
  f.length = static_cast<uint8_t>(length);
  return f;
}

// The 13 fields of an entity record (148 characters after the delete flag).
inline std::vector<FieldDescriptor> entity_fields() {
  return {field("NAME", 'C', 80),     field("ID", 'N', 10),        field("CLASS", 'C', 5),
          field("TYPE", 'C', 5),      field("NUMBER", 'N', 5),     field("TOARROW", 'L', 1),
          field("FROMARROW", 'L', 1), field("TOASSC", 'C', 5),     field("FROMASSC", 'C', 5),
          field("UPDATDATE", 'D', 8), field("UPDATTIME", 'N', 6),  field("AUDIT", 'C', 7),
          field("DESCRIPTN", 'M', 10)};
}
constexpr int kEntityLength = 148;

// An entity record text with the given name, ID, class and type.
inline std::string entity_record(const std::string& name, unsigned id, unsigned cls, unsigned type,
                                 const std::string& memo_ref = "          ") {
  char buf[kEntityLength + 1];
  std::snprintf(buf, sizeof buf, "%-80.80s%10u%5u%5u%5u%c%c%-5s%-5s%8s%6s%-7s%-10.10s", name.c_str(),
                id, cls, type, 0u, 'F', 'F', "", "", "20240131", "120000", "tester", memo_ref.c_str());
  return std::string(buf, kEntityLength);
}

// ENTITY.DBF (the entity fields), ENTITY.DBT and ENTITYI.NDX, created empty in a folder.
struct EntityFiles {
  explicit EntityFiles(const TempDir& dir)
      : dbf(dir.file("ENTITY.DBF")), dbt(dir.file("ENTITY.DBT")), ndx(dir.file("ENTITYI.NDX")) {
    auto fields = entity_fields();
    created = dBcreat(dbf.c_str(), 13, fields.data()) == KVIO_OK && dBmcreat(dbt.c_str()) == KVIO_OK &&
              dBicreat(ndx.c_str(), "STR(ID,10)", 10, 'C') == KVIO_OK;
  }
  std::string dbf, dbt, ndx;
  bool created = false;
};

inline std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Keeps the process-wide open mode as the test found it.
class OpenModeGuard {
 public:
  OpenModeGuard() : saved_(iQueryOpenMode()) {}
  ~OpenModeGuard() { SetOpenMode(saved_); }

 private:
  int saved_;
};

}  // namespace kvtest
