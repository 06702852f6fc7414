// Entity records, memo buffers and index keys as the entity tests build and
// read them.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kvdbio/records.h"
#include "kviolib/kviolib.h"

namespace kvtest {

inline EntityRecord MakeEntity(uint32_t id, uint16_t cls, uint16_t type, const char* name) {
  EntityRecord e;
  std::memset(&e, 0, sizeof(e));
  e.ID = id;
  e.Class = cls;
  e.Type = type;
  e.TypeCopy = type;
  std::snprintf(e.Name, sizeof(e.Name), "%s", name);
  std::snprintf(e.Audit, sizeof(e.Audit), "tester");
  e.UpdateDate = 1700000000;
  return e;
}

// A memo buffer of the size the interface works with.
struct Memo {
  std::vector<char> bytes = std::vector<char>(32766, '\0');
  explicit Memo(const std::string& text = "") { set(text); }
  void set(const std::string& text) { std::memcpy(bytes.data(), text.c_str(), text.size() + 1); }
  char* get() { return bytes.data(); }
  std::string str() const { return bytes.data(); }
};

inline std::string Prop(const std::string& name, const std::string& value) {
  return "[[[" + name + "]]]\r\n" + value + "\r\n";
}

// Every key of an index: text -> record numbers.
inline std::multimap<std::string, uint32_t> IndexKeys(uint32_t index) {
  std::multimap<std::string, uint32_t> out;
  EXPECT_EQ(dBrewind(index), 0);
  char key[KVIO_MAX_KEY_LENGTH + 1];
  uint32_t number = 0;
  while (dBnkey(index, key, &number) == 0) out.emplace(key, number);
  return out;
}

}  // namespace kvtest
