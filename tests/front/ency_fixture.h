// Encyclopedia folders for the validation and creation tests: a complete set
// made by the file set, and ways to damage it.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "kvdbio/ency_api.h"
#include "identity.h"
#include "kvdbio/fileset_api.h"
#include "kviolib/kviolib.h"
#include "log_fixture.h"
#include "record_format.h"

namespace kvtest {

class EncyTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    std::memcpy(settings_.lockSignature, "QRT5", 4);
  }
  void TearDown() override {
    // Read-only files and folders must not stop the clean-up.
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(root_, ec))
      chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
    LogTest::TearDown();
  }

  // A complete encyclopedia (record sets and identity file) in folder.
  static void MakeEncyclopedia(const std::string& folder) {
    std::filesystem::create_directories(folder);
    ASSERT_EQ(Create_dB3_Databases(folder.c_str(), 0, 0, 5), 0);
    ASSERT_EQ(kvdbio::bCreateIdentityFile(0, folder.c_str()), 1);
  }
  // Replaces folder/ENTITY.DBF by one whose NAME field is `width` wide.
  static void NameWidth(const std::string& folder, uint8_t width) {
    FieldDescriptor fields[kvdbio::kEntityFieldCount];
    std::memcpy(fields, kvdbio::kEntityFields, sizeof(fields));
    fields[0].length = width;
    ASSERT_EQ(dBcreat((folder + "ENTITY.DBF").c_str(), kvdbio::kEntityFieldCount, fields), 0);
  }
  static void Identity(const std::string& folder, const char signature[4]) {
    std::string bytes(260, '\0');
    bytes.replace(0, 4, signature, 4);
    Write(folder + "DDIDENT.IDN", bytes);
  }
  static bool RunsAsRoot() { return geteuid() == 0; }

  struct Outs {
    uint32_t readOnly = 9, lockReadOnly = 9, oldLayout = 9, inventory = 9, older = 9, older6 = 9;
    char normalised[260] = "unset";
  };
  static int32_t Validate(const std::string& path, Outs* o, uint32_t size = 260) {
    return KVDBIO_ValidateEncy(nullptr, path.c_str(), 0, nullptr, 0, &o->readOnly,
                               &o->lockReadOnly, &o->oldLayout, o->normalised, size,
                               &o->inventory, &o->older, &o->older6, 0, 0, 0, nullptr);
  }
};

}  // namespace kvtest
