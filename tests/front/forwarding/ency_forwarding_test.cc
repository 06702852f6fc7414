// SQL mode of validation and creation: what goes to the SQL library.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "globals.h"
#include "kvadoio_recorder.h"
#include "kvdbio/ency_api.h"

namespace {

using kvrec::Args;

// Gives each test a handle in SQL mode and a fresh directory, with the recorder emptied before and
// after. The mode globals and the global handle belong to the whole process, so SetUp saves them
// and TearDown puts them back; a test may change them freely in between.
class EncyForwarding : public ::testing::Test {
 protected:
  void SetUp() override {
    kvrec::Reset();
    network_ = kvdbio::g_networkMode;
    summit_ = kvdbio::g_summitMode;
    global_ = kvdbio::g_global;
    kvdbio::g_global = nullptr;
    kvdbio::g_networkMode = 1;
    kvdbio::g_summitMode = 1;
    h_ = std::make_unique<EncyclopediaHandle>();
    h_->sqlSwitch = 1;
    std::strcpy(h_->sqlPath, "Proj|Provider=SQLOLEDB.1;Data Source=srv");
    char tmpl[] = "/tmp/kv-encyfwd-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    kvrec::Reset();
    kvdbio::g_networkMode = network_;
    kvdbio::g_summitMode = summit_;
    kvdbio::g_global = global_;
    std::filesystem::remove_all(root_);
  }

  // Fills in the arguments the tests don't vary. The six outputs go to outs in order, three on
  // each side of the null work buffer and its zero size, so outs must have room for six values.
  int32_t Validate(uint32_t* outs, char* user, char* message) {
    return KVDBIO_ValidateEncy(h_.get(), "/not/used/", 1, user, 3, &outs[0], &outs[1], &outs[2],
                               nullptr, 0, &outs[3], &outs[4], &outs[5], 14, 15, 1, message);
  }

  std::unique_ptr<EncyclopediaHandle> h_;
  std::string root_;
  int32_t network_ = 0, summit_ = 0;
  EncyclopediaHandle* global_ = nullptr;
};

TEST_F(EncyForwarding, ValidationPassesItsArgumentsInTheSqlLibrarysOrder) {
  uint32_t outs[6] = {};
  char user[8] = "jsmith";
  char message[1025] = {};
  // The project name lookup reports success with 1; a result of 0 would turn the validation into
  // -2.
  kvrec::SetResult("Get_ADO_ProjectName", 1);
  EXPECT_EQ(Validate(outs, user, message), 0);
  ASSERT_EQ(kvrec::CallNames(), (std::vector<std::string>{"ADO_Validate_Ency", "Get_ADO_ProjectName"}));
  const kvrec::Call& v = kvrec::Calls()[0];
  // The order differs from the front call at the end: there the final 1 comes before the message,
  // here it comes after it. The path "/not/used/" doesn't appear at all, and the null buffer of
  // size 0 has become a buffer of 1024.
  std::vector<std::string> want =
      Args(h_.get(), &user[0], 3u, 3u, reinterpret_cast<int32_t*>(&outs[0]),
           reinterpret_cast<int32_t*>(&outs[1]), reinterpret_cast<int32_t*>(&outs[2]),
           static_cast<char*>(nullptr), 1024u, reinterpret_cast<int32_t*>(&outs[3]),
           reinterpret_cast<int32_t*>(&outs[4]), reinterpret_cast<int32_t*>(&outs[5]), 14u, 15u,
           &message[0], 1u);
  ASSERT_EQ(v.args.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    if (i == 7) continue;  // the work buffer is the front library's own
    EXPECT_EQ(v.args[i], want[i]) << "argument " << i + 1;
  }
  // The caller passed a null buffer, yet the SQL library must be given a real one.
  EXPECT_NE(v.args[7], "null");
  const kvrec::Call& p = kvrec::Calls()[1];
  // The lookup reads the handle's SQL path and gets the handle's own projectName as its target,
  // with 260 as the third argument.
  EXPECT_EQ(p.texts[0], h_->sqlPath);
  EXPECT_EQ(p.args[1], kvrec::Format(static_cast<char*>(h_->projectName)));
  EXPECT_EQ(p.args[2], "260");
}

TEST_F(EncyForwarding, ValidationResults) {
  struct Case {
    intptr_t validate, project;
    int32_t result;
  } cases[] = {
      {0, 1, 0}, {0, 0, -2}, {3, 1, KVENCY_MSG_DAMAGED}, {4, 1, KVENCY_MSG_NO_ENCYCLOPEDIA},
      {41170, 1, 41170}, {-1, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.validate);
    // Drops the results set for the previous case as well as its calls.
    kvrec::Reset();
    kvrec::SetResult("ADO_Validate_Ency", c.validate);
    kvrec::SetResult("Get_ADO_ProjectName", c.project);
    uint32_t outs[6] = {};
    EXPECT_EQ(Validate(outs, nullptr, nullptr), c.result);
    // The project name is looked up only after a validation result of 0, hence two calls then and
    // one otherwise.
    EXPECT_EQ(kvrec::CallNames().size(), c.validate == 0 ? 2u : 1u);
  }
  // A null handle is refused with -2, even with every output pointer null.
  EXPECT_EQ(KVDBIO_ValidateEncy(nullptr, "", 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0,
                                nullptr, nullptr, nullptr, 0, 0, 0, nullptr),
            -2);
}

TEST_F(EncyForwarding, CreationMakesOpensImportsAndCloses) {
  // Two files in a subfolder and one at the top show which folder name each load is given. The
  // trailing slash is kept, as the path is compared whole further down.
  std::string templates = root_ + "/templates/";
  std::filesystem::create_directories(templates + "images");
  std::ofstream(templates + "images/a.wmf") << "w";
  std::ofstream(templates + "images/b.bmp") << "b";
  std::ofstream(templates + "KvRen2.cfg") << "c";
  h_->templateWanted = 1;
  std::strcpy(h_->templateFolder, templates.c_str());
  // Leaves network mode on by itself, which should give a mode word of 1.
  kvdbio::g_summitMode = 0;

  EXPECT_EQ(KVDBIO_CreateEncy(h_.get(), 11, 1, "Proj", 21, 22, 23, "T1.DGX", "T2.CFG", "T3.CFG",
                              31, 32, 33),
            0);
  EXPECT_EQ(kvrec::CallNames(), (std::vector<std::string>{"ADO_Create_Encyclopedia", "ADOSetEncyclopedia",
                                               "KVADODBFileLoad", "KVADODBFileLoad",
                                               "KVADODBFileLoad", "TotalClose_ADO_Databases"}));
  const auto& calls = kvrec::Calls();
  const kvrec::Call& c = calls[0];
  EXPECT_EQ(c.args[0], "11");
  EXPECT_EQ(c.texts[1], h_->sqlPath);
  EXPECT_EQ((std::vector<std::string>{c.args[2], c.args[3], c.args[4]}),
            (std::vector<std::string>{"21", "22", "23"}));
  EXPECT_EQ(c.texts[5], templates);
  EXPECT_EQ((std::vector<std::string>{c.texts[6], c.texts[7], c.texts[8]}),
            (std::vector<std::string>{"T1.DGX", "T2.CFG", "T3.CFG"}));
  // Mode value, mode word (network only), the two values, the template flag.
  EXPECT_EQ((std::vector<std::string>{c.args[9], c.args[10], c.args[11], c.args[12], c.args[13]}),
            (std::vector<std::string>{"31", "1", "32", "33", "1"}));
  // The database just made is opened through the same SQL path, and the mode value 31 from the
  // creation call is passed on as the last argument.
  EXPECT_EQ(calls[1].args, Args(h_.get(), static_cast<const char*>(h_->sqlPath),
                                static_cast<uint8_t*>(nullptr), static_cast<uint8_t*>(nullptr), 1u,
                                31u));
  // The files of "images" are loaded before the one at the top, whose folder name is empty.
  EXPECT_EQ(calls[2].texts[1], "a.wmf");
  EXPECT_EQ(calls[2].texts[4], "images");
  EXPECT_EQ(calls[3].texts[1], "b.bmp");
  EXPECT_EQ(calls[4].texts[1], "KvRen2.cfg");
  EXPECT_EQ(calls[4].texts[4], "");
  EXPECT_EQ(calls[5].args, Args(h_.get(), uint16_t{23546}));
  // The unary plus passes a promoted copy of the field, so EXPECT_EQ binds no reference to the
  // field itself and prints a number.
  EXPECT_EQ(+h_->schemaChecked, 1u);
  EXPECT_EQ(+h_->sqlSwitch, 1u);
  // After the close the handle is still in SQL mode, and its path holds the project name given to
  // the call.
  EXPECT_STREQ(h_->encyPath, "Proj");
}

TEST_F(EncyForwarding, CreationStopsAtTheFirstFailure) {
  struct Case {
    const char* failing;
    std::vector<std::string> calls;
  } cases[] = {
      {"ADO_Create_Encyclopedia", {"ADO_Create_Encyclopedia"}},
      {"ADOSetEncyclopedia", {"ADO_Create_Encyclopedia", "ADOSetEncyclopedia"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    kvrec::Reset();
    // The library's -1 reaches the caller as -2.
    kvrec::SetResult(c.failing, -1);
    EXPECT_EQ(KVDBIO_CreateEncy(h_.get(), 0, 1, "Proj", 0, 0, 0, nullptr, nullptr, nullptr, 0, 0,
                                0),
              -2);
    EXPECT_EQ(kvrec::CallNames(), c.calls);
  }
}

}  // namespace
