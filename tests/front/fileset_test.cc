/*
 * Runs the file set routines (create, open, close, final close, error reports, message boxes, memo
 * buffer) on real files in a temporary encyclopedia folder. Most tests call Create() for the six
 * files, open them on the fixture's own handle h_, and compare return values, h_ fields, recorded
 * message boxes and log text. A record file counts as open while dBsize accepts its handle, and an
 * index or memo file counts as closed when closing it once more fails. Faults are armed through
 * the engine and memory test hooks, and they act on whichever call comes next, so a hook is set
 * directly before the call under test. Opens nest through openCount, so a test has to close as
 * often as it opened before it can start from closed files again.
 */
#include <cstdio>
#include <filesystem>
#include <string>

#include "fileset.h"
#include "kvappcore/kvdesign_io.h"
#include "kvappcore/strings.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/records.h"
#include "kviolib/kviolib.h"
#include "kviolib/testing.h"
#include "kvos/memory.h"
#include "kvui/window.h"
#include "log_fixture.h"
#include "record_format.h"

namespace {

using kvtest::V;

// Keeps the values passed to adjust_for_new_object in call order, next to the boxes the base class
// records. A test can thus check both how often the notice was given and which IOId it carried.
class CountingSink : public kvtest::RecordingSink {
 public:
  void adjust_for_new_object(DWORD value) override { adjusts.push_back(value); }
  std::vector<DWORD> adjusts;
};

// h_ is separate from global_, the handle the log fixture provides. Opens and closes here report
// into h_.IoResult, while the create routines take no handle and report into global_.IoResult.
// Tests must look at the matching one.
class FileSetTest : public kvtest::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    kvui::set_sink(&counting_);
    kvappcore::clear_kvdesign_log();
    KVSetIOLogValue(0);
    KVSetRunQuiet(FALSE);
    std::memset(static_cast<void*>(&h_), 0, sizeof(h_));
    // Starts as 1 and is overwritten by an open: a name index keyed by NAME alone turns it to 0,
    // as OlderNameIndexes checks.
    h_.bKeyHasClass = 1;
  }
  void TearDown() override {
    // Disarms a memory failure that the test did not use up. It would otherwise hit an allocation
    // of a later test, and the log and quiet settings would carry over in the same way.
    kvos::fail_next_global_allocs(0);
    KVSetIOLogValue(0);
    KVSetRunQuiet(FALSE);
    // Leave nothing open, whatever the test did.
    while (V(h_.openCount) > 0) Close_dB3_Databases_E(&h_, 0);
    // Must follow the closes, which may still show boxes, and must come before counting_ is
    // destroyed with the fixture, or the window layer would keep a pointer to a dead object.
    kvui::set_sink(&sink_);
    LogTest::TearDown();
  }

  // A failed ASSERT in a helper returns from the helper alone, so the calling test goes on without
  // its files and fails again further down.
  void Create() { ASSERT_EQ(Create_dB3_Databases(ency_.c_str(), 0, 0, 5), 0); }
  std::string File(const char* name) const { return ency_ + name; }
  // Texts of the boxes shown so far.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& b : counting_.boxes) out.push_back(b.text);
    return out;
  }
  static bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  // True while the engine still knows the record file handle.
  static bool RecordFileOpen(uint32_t handle) {
    uint32_t count = 0;
    return dBsize(handle, &count) == KVIO_OK;
  }

  EncyclopediaHandle h_;
  CountingSink counting_;
};

// RELATN has no memo file, so four names belong to ENTITY and two to RELATN.
TEST_F(FileSetTest, CreatesTheNamedFiles) {
  Create();
  for (const char* name : {"ENTITY.DBF", "ENTITY.DBT", "ENTITYT.NDX", "ENTITYI.NDX", "RELATN.DBF",
                           "RELATNI.NDX"})
    EXPECT_TRUE(Exists(File(name))) << name;
  EXPECT_EQ(V(global_.IoResult), 0);
  EXPECT_FALSE(Exists(File("RELATN.DBT")));
}

// A create that fails at one file reports that step and keeps the files made before it.
TEST_F(FileSetTest, CreateStopsAtTheFirstFailure) {
  // Listed in the order the files are made. The error number rises by 10 a step, from 1000 for
  // ENTITY.DBF to 1050 for RELATNI.NDX.
  struct Case {
    const char* file;
    uint32_t error;
  } cases[] = {{"ENTITY.DBF", 1000},  {"ENTITY.DBT", 1010}, {"ENTITYT.NDX", 1020},
               {"ENTITYI.NDX", 1030}, {"RELATN.DBF", 1040}, {"RELATNI.NDX", 1050}};
  const char* order[] = {"ENTITY.DBF", "ENTITY.DBT", "ENTITYT.NDX",
                         "ENTITYI.NDX", "RELATN.DBF", "RELATNI.NDX"};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(cases[i].file);
    // A fresh folder for every round, since files left by the round before would break the check
    // that later files were not made.
    std::filesystem::remove_all(ency_);
    std::filesystem::create_directories(ency_);
    counting_.boxes.clear();
    kvio::testing::set_write_fault(std::string("/") + cases[i].file, 0, 0);
    EXPECT_EQ(Create_dB3_Databases(ency_.c_str(), 0, 0, 5), -2);
    kvio::testing::clear_write_fault();
    EXPECT_EQ(V(global_.IoResult), -2);
    ASSERT_EQ(counting_.boxes.size(), 1u);
    // The blank after the number makes the match cover the whole number, so 1000 would not be
    // found in a longer one such as 10001.
    EXPECT_TRUE(Contains(counting_.boxes[0].text, "Error " + std::to_string(cases[i].error) + " "))
        << counting_.boxes[0].text;
    // With i = 2 the name index ENTITYT.NDX fails with 1020: ENTITY.DBF and ENTITY.DBT must be
    // there, and ENTITYI.NDX and both RELATN files must not. The failing file itself is not
    // checked, as it may be left partly written.
    for (size_t j = 0; j < i; ++j) EXPECT_TRUE(Exists(File(order[j]))) << order[j];
    for (size_t j = i + 1; j < 6; ++j) EXPECT_FALSE(Exists(File(order[j]))) << order[j];
  }
}

TEST_F(FileSetTest, NetworkModeCreatesTheLockFileToo) {
  // Copies the four characters without a terminating zero.
  std::memcpy(settings_.lockSignature, "QRT5", 4);
  kvdbio::g_networkMode = 1;
  Create();
  EXPECT_EQ(std::filesystem::file_size(File("KVLOCK.LCK")), 104u);
  // A folder where the record sets cannot be made gets no lock file either.
  EXPECT_EQ(Create_dB3_Databases((root_ + "/missing/").c_str(), 0, 0, 5), -2);
  EXPECT_FALSE(Exists(root_ + "/missing/KVLOCK.LCK"));
}

// Calls the lower routine directly with the base names of the two record sets. It reports through
// the same global IoResult and the same kind of box as Create_dB3_Databases.
TEST_F(FileSetTest, CreateInAMissingFolderReportsTheFirstStep) {
  EXPECT_EQ(Create_dB3_Set((root_ + "/missing/").c_str(), "ENTITY", "RELATN", 0, 1, 3), -2);
  EXPECT_EQ(V(global_.IoResult), -2);
  ASSERT_EQ(counting_.boxes.size(), 1u);
  EXPECT_TRUE(Contains(counting_.boxes[0].text, "Error 1000 ")) << counting_.boxes[0].text;
  EXPECT_EQ(counting_.boxes[0].type, static_cast<UINT>(MB_ICONSTOP));
}

TEST_F(FileSetTest, OpenWriteReadCloseOnRealFiles) {
  Create();
  ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 7), 0);
  EXPECT_EQ(V(h_.openCount), 1);
  EXPECT_EQ(V(h_.IoResult), 0);
  EXPECT_EQ(V(h_.bKeyHasClass), 1u);
  EXPECT_STREQ(h_.lpKeyExpression, "CLASS+TYPE+NAME");
  EXPECT_STREQ(h_.encyPath, ency_.c_str());
  ASSERT_NE(V(h_.memoBuffer), nullptr);
  // GlobalHandle turns the buffer's address back into its memory handle, so the size compared is
  // that of the block really allocated.
  EXPECT_EQ(GlobalSize(GlobalHandle(h_.memoBuffer)), static_cast<size_t>(kMemoBufferSize));
  EXPECT_TRUE(RecordFileOpen(h_.hEntityDbf));
  EXPECT_TRUE(RecordFileOpen(h_.hRelatnDbf));

  // An entity through the engine and back.
  EntityRecord e;
  std::memset(&e, 0, sizeof(e));
  std::snprintf(e.Name, sizeof(e.Name), "%s", std::string(80, 'Q').c_str());
  e.ID = 1234;
  e.Class = 3;
  e.Type = 267;
  e.Flags = kEntityToArrow | kEntityFromAsscCode8;
  e.UpdateDate = 1781526896;
  EntityFileRecord r;
  // Blanks rather than zeros, because dBASE records are blank-padded text and a blank in the first
  // byte marks a record that is not deleted.
  std::memset(&r, ' ', sizeof(r));
  Externalize_dB3_Entity(&e, &r, 1);
  ASSERT_EQ(dBputr(h_.hEntityDbf, 1, reinterpret_cast<const char*>(&r)), KVIO_OK);
  // Class and type take five places each, right-aligned, and the name 80: 5 + 5 + 80 = 90
  // characters and the closing zero. For class 3 and type 267 the key starts with "    3  267".
  char key[91];
  kvdbio::entity_name_key(3, 267, e.Name, key);
  ASSERT_EQ(dBakey(h_.hEntityNameNdx, key, 1), KVIO_OK);
  uint32_t number = 0;
  // Looks up with just the ten characters of class and type. The search has to accept this leading
  // part of the 90-character key and give the record number stored with it.
  ASSERT_EQ(dBtkey(h_.hEntityNameNdx, "    3  267", &number), KVIO_OK);
  EntityFileRecord stored;
  // Starts at a value other than the expected 0, so the check below proves that dBgetr filled it
  // in.
  uint8_t status = 9;
  ASSERT_EQ(dBgetr(h_.hEntityDbf, number, reinterpret_cast<char*>(&stored), &status), KVIO_OK);
  EXPECT_EQ(status, 0);
  EntityRecord back;
  Internalize_dB3_Entity(&back, &stored, 1);
  EXPECT_EQ(std::string(back.Name), std::string(80, 'Q'));
  EXPECT_EQ(V(back.ID), 1234u);
  // The bits of 0x9000 must be set in the record read back, although the test did not ask for them
  // when it filled in the flags.
  EXPECT_EQ(V(back.Flags), kEntityToArrow | kEntityFromAsscCode8 | 0x9000);
  EXPECT_EQ(V(back.UpdateDate), 1781526896u);

  EXPECT_EQ(Close_dB3_Databases_E(&h_, 9), 0);
  EXPECT_EQ(V(h_.openCount), 0);
  EXPECT_EQ(V(h_.memoBuffer), nullptr);
  EXPECT_EQ(V(h_.perfCloses), 1u);
  EXPECT_FALSE(RecordFileOpen(h_.hEntityDbf));
  EXPECT_TRUE(counting_.boxes.empty());

  // Open again: the entity is still there.
  ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 7), 0);
  uint32_t count = 0;
  ASSERT_EQ(dBsize(h_.hEntityDbf, &count), KVIO_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(Close_dB3_Databases_E(&h_, 9), 0);
}

// Checks the whole log text of one open and close, so order, spacing and line ends all count. The
// clock is a test clock and stands still unless advanced.
TEST_F(FileSetTest, TheIoLogTracesOpenAndClose) {
  Create();
  KVSetIOLogValue(1);
  ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 7), 0);
  kvdbio::g_ioCallCount = 12;
  // 2345 ms later the stamp has moved by two whole seconds, from 12:34:56 to 12:34:58, while the
  // close line prints 2.345 seconds and perfMsOpen holds 2345.
  clock_->advance(2345);
  ASSERT_EQ(Close_dB3_Databases_E(&h_, 9), 0);
  // Three groups of five counters: 0 to 4 for record files, 5 to 9 for memo files, 10 to 14 for
  // indexes. The last of a group counts opens, hence c[4] and c[14] below.
  uint32_t c[15];
  vGetIOCounts(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10],
               &c[11], &c[12], &c[13], &c[14]);
  // Builds the expected line for one group. With kind = 2 it prints c[10] to c[14], the index
  // counters.
  auto counts = [&](const char* head, int kind) {
    char text[128];
    std::snprintf(text, sizeof(text), "%s %4u, %6u, %4u, %6u, %4u", head, c[kind * 5],
                  c[kind * 5 + 1], c[kind * 5 + 2], c[kind * 5 + 3], c[kind * 5 + 4]);
    return std::string(text);
  };
  char totals[128];
  std::snprintf(totals, sizeof(totals), "IO Totals   %4u, %6u, %4u, %6u, %4u", c[0] + c[5] + c[10],
                c[1] + c[6] + c[11], c[2] + c[7] + c[12], c[3] + c[8] + c[13], c[4] + c[9] + c[14]);
  EXPECT_EQ(c[4], 2u);   // two record files opened
  EXPECT_EQ(c[14], 3u);  // three indexes
  const std::string stamp = "2026/06/15 12:34:56  jsmith MyApp      ";
  const std::string closeStamp = "2026/06/15 12:34:58  jsmith MyApp      ";
  EXPECT_EQ(Read(IoLog()), stamp + "Open_dB3_Set (7)\r\n" +
                               closeStamp + counts("IO DBFCount", 0) + "\r\n" +
                               closeStamp + counts("IO DBTCount", 1) + "\r\n" +
                               closeStamp + counts("IO NDXCount", 2) + "\r\n" +
                               closeStamp + totals + "\r\n" +
                               closeStamp + "Close_dB3_Set (9) 2.345 Secs KV I/O Count 12\r\n");
  EXPECT_EQ(V(h_.perfMsOpen), 2345u);
}

// openCount goes 1, 2, 1, 0. Just the step from 0 to 1 opens files and allocates the memo buffer,
// and just the step from 1 to 0 closes them, so handles and buffer stay the same in between.
TEST_F(FileSetTest, NestedOpensAndClosesBalance) {
  Create();
  ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 1), 0);
  uint32_t dbf = h_.hEntityDbf;
  char* memo = h_.memoBuffer;
  ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 2), 0);
  EXPECT_EQ(V(h_.openCount), 2);
  EXPECT_EQ(V(h_.hEntityDbf), dbf);  // nothing opened again
  EXPECT_EQ(V(h_.memoBuffer), memo);
  // Noted while two opens are pending. The first close, with IOId 3, leaves the notice waiting;
  // the last one, with IOId 4, sends it and clears the mark.
  h_.changeNoted = 1;
  EXPECT_EQ(Close_dB3_Databases_E(&h_, 3), 0);
  EXPECT_EQ(V(h_.openCount), 1);
  EXPECT_TRUE(RecordFileOpen(dbf));
  EXPECT_TRUE(counting_.adjusts.empty());
  EXPECT_EQ(Close_dB3_Databases_E(&h_, 4), 0);
  EXPECT_EQ(V(h_.openCount), 0);
  EXPECT_FALSE(RecordFileOpen(dbf));
  ASSERT_EQ(counting_.adjusts.size(), 1u);  // told once, with the IOId of the last close
  EXPECT_EQ(counting_.adjusts[0], 4u);
  EXPECT_EQ(V(h_.changeNoted), 0u);
  // A close too many changes nothing.
  EXPECT_EQ(Close_dB3_Databases_E(&h_, 5), 0);
  EXPECT_EQ(V(h_.openCount), 0);
  EXPECT_EQ(counting_.adjusts.size(), 1u);
}

// A missing ENTITY.DBF gives the fixed result -2, unlike the later files, whose failures return
// the engine's own positive code. One failure yields one box and a line in both logs, but counts
// as one error.
TEST_F(FileSetTest, MissingFileSetFailsAtTheRecordFile) {
  EXPECT_EQ(Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 6), -2);
  EXPECT_EQ(V(h_.openCount), 0);
  EXPECT_EQ(V(h_.memoBuffer), nullptr);
  EXPECT_EQ(V(h_.IoResult), -2);
  ASSERT_EQ(counting_.boxes.size(), 1u);
  EXPECT_TRUE(Contains(counting_.boxes[0].text, "Error 1060 ")) << counting_.boxes[0].text;
  EXPECT_TRUE(Contains(Read(GeneralLog()), "Error 1060 "));
  EXPECT_TRUE(Contains(Read(EncyLog()), "Error 1060 "));
  EXPECT_EQ(kvtest::V(ErrorCount()), 1u);
}

// One file missing or damaged: its error number, and every file opened
// before it is closed again.
TEST_F(FileSetTest, MissingOrDamagedFilesGiveTheirErrorNumbers) {
  // Error numbers rise by 10 in opening order, starting from 1060 for ENTITY.DBF, which has its
  // own test above.
  struct Case {
    const char* file;
    bool damage;  // else removed
    uint32_t error;
    int opened;   // files opened before the failing one: DBF, DBT, name index, ENTITYI, RELATN.DBF
  } cases[] = {
      {"ENTITY.DBT", false, 1070, 1}, {"ENTITY.DBT", true, 1070, 1},
      {"ENTITYT.NDX", false, 1080, 2}, {"ENTITYT.NDX", true, 1080, 2},
      {"ENTITYI.NDX", false, 1090, 3}, {"ENTITYI.NDX", true, 1090, 3},
      {"RELATN.DBF", false, 1100, 4},  {"RELATN.DBF", true, 1100, 4},
      {"RELATNI.NDX", false, 1110, 5}, {"RELATNI.NDX", true, 1110, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.damage ? " damaged" : " missing"));
    std::filesystem::remove_all(ency_);
    std::filesystem::create_directories(ency_);
    Create();
    if (c.damage)
      kvtest::LogTest::Write(File(c.file), "xyz");  // cut short, no header
    else
      std::filesystem::remove(File(c.file));
    counting_.boxes.clear();
    // Clears what the round before left in the handle, so the checks below see values from this
    // open.
    std::memset(static_cast<void*>(&h_), 0, sizeof(h_));
    int32_t result = Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 6);
    EXPECT_GT(result, 0) << "the engine's error code";
    EXPECT_EQ(V(h_.IoResult), result);
    EXPECT_EQ(result, iGetdbcerr());
    EXPECT_EQ(V(h_.openCount), 0);
    EXPECT_EQ(V(h_.memoBuffer), nullptr);
    ASSERT_EQ(counting_.boxes.size(), 1u);
    EXPECT_TRUE(Contains(counting_.boxes[0].text, "Error " + std::to_string(c.error) + " "))
        << counting_.boxes[0].text;
    // Every file of the call is closed again.
    EXPECT_FALSE(RecordFileOpen(h_.hEntityDbf));
    // The second close must fail, which shows that the open had already closed the file. For
    // ENTITYT.NDX, opened is 2, so the record file and the memo file are probed and the index
    // handles are left alone.
    if (c.opened > 1) {
      EXPECT_NE(dBmclose(h_.hEntityDbt), KVIO_OK);
    }
    if (c.opened > 2) {
      EXPECT_NE(dBiclose(h_.hEntityNameNdx), KVIO_OK);
    }
    if (c.opened > 3) {
      EXPECT_NE(dBiclose(h_.hEntityIdNdx), KVIO_OK);
    }
    if (c.opened > 4) {
      EXPECT_FALSE(RecordFileOpen(h_.hRelatnDbf));
    }
  }
}

// The name index's key expression that cannot be read: 1081, and every file
// the call opened is closed again.
TEST_F(FileSetTest, AnUnreadableKeyExpressionGives1081) {
  Create();
  counting_.boxes.clear();
  std::memset(static_cast<void*>(&h_), 0, sizeof(h_));
  // At this point the record file, the memo file and the name index are open already, which is why
  // those three are probed afterwards. The fault is cleared before the open at the end, which has
  // to succeed.
  kvio::testing::fail_operation(KVIO_OP_KEXPR, 1);
  int32_t result = Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 6);
  kvio::testing::clear_operation_fault();
  // An engine result is the sum of the operation's code and the code of its cause.
  EXPECT_EQ(result, KVIO_OP_KEXPR + KVIO_CAUSE_READ_FAILED);
  EXPECT_EQ(V(h_.IoResult), result);
  EXPECT_EQ(V(h_.openCount), 0);
  ASSERT_EQ(counting_.boxes.size(), 1u);
  EXPECT_TRUE(Contains(counting_.boxes[0].text, "Error 1081 ")) << counting_.boxes[0].text;
  EXPECT_FALSE(RecordFileOpen(h_.hEntityDbf));
  EXPECT_NE(dBmclose(h_.hEntityDbt), KVIO_OK);
  EXPECT_NE(dBiclose(h_.hEntityNameNdx), KVIO_OK);
  // Nothing was left behind: the next open works.
  ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 6), 0);
  Close_dB3_Databases_E(&h_, 6);
}

// Record files whose records are longer than the layout would overrun the
// record buffers: refused at open as damaged, every file of the call closed.
TEST_F(FileSetTest, RecordFilesWiderThanTheLayoutAreRefused) {
  // The two results differ because a failure at ENTITY.DBF is returned as -2, while one at
  // RELATN.DBF returns the engine's code.
  struct Case {
    const char* file;
    uint32_t error;
    int32_t result;
  } cases[] = {
      {"ENTITY.DBF", 1060, -2},
      {"RELATN.DBF", 1100, KVIO_OP_OPEN + KVIO_CAUSE_BAD_HEADER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove_all(ency_);
    std::filesystem::create_directories(ency_);
    Create();
    // The same fields, the first text field wider.
    bool entity = std::string(c.file) == "ENTITY.DBF";
    // Copies the layout table for the file at hand, so widening a field leaves the shared table
    // unchanged.
    std::vector<FieldDescriptor> fields(entity ? kvdbio::kEntityFields
                                               : kvdbio::kRelatnFields,
                                        entity ? kvdbio::kEntityFields + kvdbio::kEntityFieldCount
                                               : kvdbio::kRelatnFields + kvdbio::kRelatnFieldCount);
    for (auto& f : fields) {
      if (f.type != 'C') continue;
      // The record becomes 20 bytes longer than the layout. The length is a single byte, so a
      // field of more than 235 would wrap around and make the record shorter instead.
      f.length = static_cast<uint8_t>(f.length + 20);
      break;
    }
    ASSERT_EQ(dBcreat(File(c.file).c_str(), static_cast<int>(fields.size()), fields.data()), KVIO_OK);
    counting_.boxes.clear();
    std::memset(static_cast<void*>(&h_), 0, sizeof(h_));
    EXPECT_EQ(Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 6), c.result);
    EXPECT_EQ(V(h_.openCount), 0);
    ASSERT_EQ(counting_.boxes.size(), 1u);
    EXPECT_TRUE(Contains(counting_.boxes[0].text, "Error " + std::to_string(c.error) + " "))
        << counting_.boxes[0].text;
    EXPECT_FALSE(RecordFileOpen(h_.hEntityDbf));
    // With a bad ENTITY.DBF the open stops before RELATN.DBF, so there is no relation handle to
    // probe.
    if (!entity) {
      EXPECT_FALSE(RecordFileOpen(h_.hRelatnDbf));
    }
  }
}

// The name index is found under more than one file name. With ENTITYT.NDX gone, ENTITYC.NDX is
// used and its key still has the class.
TEST_F(FileSetTest, OlderNameIndexes) {
  Create();
  std::filesystem::rename(File("ENTITYT.NDX"), File("ENTITYC.NDX"));
  ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 1), 0);
  EXPECT_EQ(V(h_.bKeyHasClass), 1u);
  Close_dB3_Databases_E(&h_, 1);

  // Now ENTITYC, ENTITYN and ENTITYT all exist, and ENTITYN must win. Its key is the bare
  // 80-character name, so bKeyHasClass drops to 0; the ENTITYT key is 10 longer for class and
  // type.
  ASSERT_EQ(dBicreat(File("ENTITYN.NDX").c_str(), "NAME", 80, 'C'), KVIO_OK);
  ASSERT_EQ(dBicreat(File("ENTITYT.NDX").c_str(), "CLASS+TYPE+NAME", 90, 'C'), KVIO_OK);
  ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 1), 0);
  EXPECT_EQ(V(h_.bKeyHasClass), 0u);
  EXPECT_STREQ(h_.lpKeyExpression, "NAME");
  Close_dB3_Databases_E(&h_, 1);
}

TEST_F(FileSetTest, WithoutDataFilesOnlyTheIndexesOpenAndClose) {
  Create();
  // In argument order: entity records, entity memo, name index, ID index, relation records,
  // relation index. The memo entry starts at 77 to show that the open sets unused handles to 0
  // rather than leaving them as they were.
  uint32_t f[6] = {0, 77, 0, 0, 0, 0};
  uint32_t keyHasClass = 9;
  char expression[kKeyExpressionMax + 1];
  ASSERT_EQ(Open_dB3_Set(ency_.c_str(), "ENTITY", "RELATN", &f[0], &f[1], &f[2], &f[3], &f[4],
                         &f[5], &keyHasClass, expression, 0, 1),
            0);
  EXPECT_EQ(f[0], 0u);
  EXPECT_EQ(f[1], 0u);
  EXPECT_EQ(f[4], 0u);
  EXPECT_NE(f[2], 0u);
  EXPECT_NE(f[3], 0u);
  EXPECT_NE(f[5], 0u);
  uint32_t c[15];
  vGetIOCounts(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10],
               &c[11], &c[12], &c[13], &c[14]);
  EXPECT_EQ(c[4], 0u);
  EXPECT_EQ(c[9], 0u);
  EXPECT_EQ(c[14], 3u);
  // A handle of 0 stands for a file that is not open and is skipped. Trying to close it would show
  // an error box, which the next check rules out.
  EXPECT_EQ(Close_dB3_Set("ENTITY", "RELATN", 0, 0, f[2], f[3], 0, f[5], 0, 1), 0);
  EXPECT_TRUE(counting_.boxes.empty());  // no close of a record file was tried
  EXPECT_NE(dBiclose(f[2]), KVIO_OK);
}

TEST_F(FileSetTest, FailedCloseIsReportedAndTheOthersStillClose) {
  Create();
  ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 1), 0);
  uint32_t idIndex = h_.hEntityIdNdx;
  ASSERT_EQ(dBiclose(idIndex), KVIO_OK);  // closed behind the file set's back
  uint32_t relation = h_.hRelatnDbf;
  // The result is still 0: a file that fails to close is told by the box alone, and the remaining
  // files are closed all the same.
  EXPECT_EQ(Close_dB3_Databases_E(&h_, 1), 0);
  ASSERT_EQ(counting_.boxes.size(), 1u);
  EXPECT_TRUE(Contains(counting_.boxes[0].text, "Error 1140 ")) << counting_.boxes[0].text;
  EXPECT_FALSE(RecordFileOpen(relation));
}

// The memo buffer is allocated after the files are open, so its failure has to undo them. The open
// returns -1 here, whereas Alloc_dB3_Memo_E called by itself returns -2.
TEST_F(FileSetTest, FailedMemoAllocationClosesTheFilesAgain) {
  Create();
  kvos::fail_next_global_allocs(1);
  EXPECT_EQ(Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 1), -1);
  EXPECT_EQ(V(h_.openCount), 0);
  EXPECT_EQ(V(h_.memoBuffer), nullptr);
  EXPECT_FALSE(RecordFileOpen(h_.hEntityDbf));
  ASSERT_EQ(counting_.boxes.size(), 1u);
  // rfind with start position 0 gives 0 only if the text begins with this part, so whatever
  // follows it is left open.
  EXPECT_EQ(counting_.boxes[0].text.rfind("Out of memory (code 3).", 0), 0u);
}

// Three pending opens are brought down to 0 by one call, with a single box and a single log line
// rather than one for each level.
TEST_F(FileSetTest, FinalCloseEmptiesTheNestingWithOneWarning) {
  Create();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 1), 0);
  uint32_t dbf = h_.hEntityDbf;
  KVDBIO_FinalCloseEncy(&h_, 8);
  EXPECT_EQ(V(h_.openCount), 0);
  EXPECT_FALSE(RecordFileOpen(dbf));
  ASSERT_EQ(counting_.boxes.size(), 1u);
  EXPECT_EQ(counting_.boxes[0].text, KVXResGetLocalStringPtr(5490));
  EXPECT_EQ(counting_.boxes[0].type, static_cast<UINT>(MB_ICONEXCLAMATION));
  kvappcore::KvdesignLog log = kvappcore::kvdesign_log();
  ASSERT_EQ(log.anyLog.size(), 1u);
  EXPECT_EQ(log.anyLog[0], std::string("kv: ") + KVXResGetLocalStringPtr(5491));
  EXPECT_EQ(log.finalCloses, 1);

  // Closed already: no warning. Quiet: the log line without the box.
  KVDBIO_FinalCloseEncy(&h_, 8);
  EXPECT_EQ(counting_.boxes.size(), 1u);
  KVSetRunQuiet(TRUE);
  // A lock still held is enough for the warning, even with openCount at 0. The final close itself
  // is counted whether or not it found anything to release, so three calls give 3.
  h_.lockNesting = 1;
  KVDBIO_FinalCloseEncy(&h_, 8);
  EXPECT_EQ(counting_.boxes.size(), 1u);
  EXPECT_EQ(kvappcore::kvdesign_log().anyLog.size(), 2u);
  EXPECT_EQ(kvappcore::kvdesign_log().finalCloses, 3);
}

// The sqlSwitch of the handle passed in selects files or SQL, whatever the global handle says.
TEST_F(FileSetTest, TheHandleGivenDecidesTheMode) {
  Create();
  global_.sqlSwitch = 1;  // the global handle is a SQL one; h_ is not
  ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 1), 0);
  EXPECT_STREQ(h_.encyPath, ency_.c_str());
  EXPECT_TRUE(RecordFileOpen(h_.hEntityDbf));
  Close_dB3_Databases_E(&h_, 1);

  global_.sqlSwitch = 0;
  EncyclopediaHandle sql;
  std::memset(static_cast<void*>(&sql), 0, sizeof(sql));
  sql.sqlSwitch = 1;
  // Forwarded to the SQL library, which is not built here and fails.
  EXPECT_EQ(Open_dB3_Databases_E(ency_.c_str(), &sql, 1, 2, 3), -2);
  EXPECT_EQ(V(sql.openCount), 0);
  EXPECT_STREQ(sql.encyPath, "");
  kvappcore::KvdesignLog log = kvappcore::kvdesign_log();
  // The SQL open alone wrote a line. The earlier open of h_ held no lock either, but outside
  // network mode a file open does not warn.
  ASSERT_EQ(log.qa.size(), 1u);
  EXPECT_EQ(log.qa[0],
            "The database is being opened and the encyclopedia has not been locked. Lock - 1, "
            "OpenId - 2, IOId - 3.");
}

// The warning depends on lockNesting being 0 and does not stop the open. The close in between
// brings openCount back to 0, so the second call is a first-level open again.
TEST_F(FileSetTest, NetworkModeWarnsWhenTheLockIsNotHeld) {
  Create();
  kvdbio::g_networkMode = 1;
  h_.lockNesting = 1;
  ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), &h_, 0, 0, 1), 0);
  EXPECT_TRUE(kvappcore::kvdesign_log().qa.empty());
  Close_dB3_Databases_E(&h_, 1);
  h_.lockNesting = 0;
  ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), &h_, 4, 5, 6), 0);
  EXPECT_EQ(kvappcore::kvdesign_log().qa.size(), 1u);
  Close_dB3_Databases_E(&h_, 1);
}

// The engine code selects the report: 0 gives the short text and result -1, 1602 gives the memory
// report, and other codes give the long text. The last two return the engine code itself.
TEST_F(FileSetTest, EngineErrorReports) {
  // Engine code 0: a failure the caller found.
  global_.engineCode = 0;
  global_.IOId = 31;
  EXPECT_EQ(report_error_num(1234), -1);
  ASSERT_EQ(counting_.boxes.size(), 1u);
  EXPECT_EQ(counting_.boxes[0].text, "Error 1234 in the file repository (IOId 31).");

  // Out of memory in the engine: the memory report only.
  Setdbcerr(1602);
  EXPECT_EQ(report_error_num_ex(1060, 1), 1602);
  ASSERT_EQ(counting_.boxes.size(), 2u);
  EXPECT_EQ(counting_.boxes[1].text.rfind("Out of memory (code 1).", 0), 0u);
  EXPECT_TRUE(Contains(Read(GeneralLog()),
                       "The file repository ran out of memory (engine error 1602, IOId 31)."));

  // Any other engine failure.
  Setdbcerr(2552);
  EXPECT_EQ(report_error_num_ex(1090, 1), 2552);
  ASSERT_EQ(counting_.boxes.size(), 3u);
  EXPECT_EQ(counting_.boxes[2].text,
            "Error 1090 in the file repository: engine result 1, engine error 2552 (IOId 31).");
  EXPECT_EQ(get_error_num(), 2552);
  // One line for 1234, two for 1602 and one for 2552 make 4.
  EXPECT_EQ(kvtest::V(ErrorCount()), 4u);  // the memory report logs its own line

  // In network mode with network log option bit 0 the caller's failures reach the network log.
  kvdbio::g_networkMode = 1;
  settings_.networkLogOptions = 1;
  global_.engineCode = 0;
  report_error_num(7);
  EXPECT_TRUE(Contains(Read(EncyLog()), "  jsmith   MyApp      Error 7 in the file repository"));
}

// A task modal box is owned by the main window, even when another owner is given, and that window
// is disabled while the box is up. The MB_TASKMODAL bit is taken out before the box is shown, so
// the recorded type is MB_OKCANCEL alone.
TEST_F(FileSetTest, TaskModalBoxesDisableTheMainWindow) {
  // Window state outlives a test, so it is reset both here and at the end.
  kvui::reset_window_state();
  // The handles are made-up numbers used for comparison; no real windows exist.
  HWND main = reinterpret_cast<HWND>(0x100);
  HWND focus = reinterpret_cast<HWND>(0x200);
  HWND given = reinterpret_cast<HWND>(0x300);
  global_.mainWindow = main;
  kvui::set_focus_window(focus);
  iEncyMessageBox(given, "modal", MB_TASKMODAL | MB_OKCANCEL);
  ASSERT_EQ(counting_.boxes.size(), 1u);
  EXPECT_EQ(counting_.boxes[0].owner, main);
  EXPECT_EQ(counting_.boxes[0].type, static_cast<UINT>(MB_OKCANCEL));
  EXPECT_EQ(counting_.boxes[0].caption, lpszProductName());
  ASSERT_EQ(counting_.enables.size(), 2u);
  EXPECT_EQ(counting_.enables[0], std::make_pair(main, BOOL{FALSE}));
  EXPECT_EQ(counting_.enables[1], std::make_pair(main, BOOL{TRUE}));
  EXPECT_TRUE(IsWindowEnabled(main));

  // Without MB_TASKMODAL the owner is the window given, or the focus window when none is given.
  iEncyMessageBox(nullptr, "focus", MB_OK);
  EXPECT_EQ(counting_.boxes[1].owner, focus);
  iEncyMessageBox(given, "given", MB_OK);
  EXPECT_EQ(counting_.boxes[2].owner, given);

  // A main window that was disabled stays disabled.
  EnableWindow(main, FALSE);
  iEncyMessageBox(nullptr, "again", MB_TASKMODAL);
  EXPECT_FALSE(IsWindowEnabled(main));
  kvui::reset_window_state();
}

TEST_F(FileSetTest, BoxTextsByNumber) {
  iEncyMessageBoxId(nullptr, 40895, MB_ICONSTOP);
  ASSERT_EQ(counting_.boxes.size(), 1u);
  // The text is shown as stored, with %s and %u unfilled, since this call takes no values to put
  // in.
  EXPECT_EQ(counting_.boxes[0].text, "Error %s in the file repository (IOId %u).");
}

// A second allocation keeps the existing buffer, so repeated calls do not leak one.
TEST_F(FileSetTest, MemoBufferAllocation) {
  EXPECT_EQ(Alloc_dB3_Memo_E(&h_), 0);
  char* memo = h_.memoBuffer;
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(Alloc_dB3_Memo_E(&h_), 0);
  EXPECT_EQ(V(h_.memoBuffer), memo);  // kept
  EXPECT_EQ(DeAlloc_dB3_Memo_E(&h_), 0);
  EXPECT_EQ(V(h_.memoBuffer), nullptr);
  // Armed after the buffer was freed, because an allocation that finds a buffer in place would
  // return 0 without asking for memory.
  kvos::fail_next_global_allocs(1);
  EXPECT_EQ(Alloc_dB3_Memo_E(&h_), -2);
  EXPECT_EQ(V(h_.IoResult), -2);
  EXPECT_EQ(V(h_.memoBuffer), nullptr);
}

}  // namespace
