// The identity file: creation, signatures, reservations, the handle's cache,
// the version slot, failed writes and reservations from two processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "identity.h"
#include "kvappcore/strings.h"
#include "kvdbio/files_api.h"
#include "kvdbio/handle_api.h"
#include "kvdbio/identity_api.h"
#include "kvdbio/identity_file.h"
#include "kvdbio/settings.h"
#include "kvos/clock.h"
#include "kvos/error.h"
#include "kvos/file.h"

namespace {

using kvtest::BoxRecorder;
using kvtest::EncyFolderTest;

class IdentityTest : public EncyFolderTest {
 protected:
  void SetUp() override {
    EncyFolderTest::SetUp();
    // Each test gets a new identity file, so the numbers it expects can be counted from zero.
    ASSERT_EQ(kvdbio::CreateIdentityFile(ency_.c_str()), 1);
  }
  void TearDown() override {
    // A test that stops at an ASSERT may leave a fault armed; clearing it here keeps it away from
    // the clean-up and the next test.
    kvos::clear_faults();
    EncyFolderTest::TearDown();
  }
  // Reads the file directly, past the handle's cache and the library's own functions, so tests can
  // tell what was really reserved on disk. A missing file gives a zeroed record.
  IdentityFile ReadFile(const std::string& folder) {
    IdentityFile f{};
    std::ifstream in(folder + kIdentityFileName, std::ios::binary);
    in.read(reinterpret_cast<char*>(&f), sizeof(f));
    return f;
  }
  void SetSignature(const char* sig) {
    // Opening for both reading and writing keeps the contents; output alone would truncate the
    // file and lose the slots.
    std::fstream f(ency_ + kIdentityFileName, std::ios::in | std::ios::out | std::ios::binary);
    f.write(sig, 4);
  }
};

TEST_F(IdentityTest, NewFileLayout) {
  EXPECT_EQ(std::filesystem::file_size(ency_ + kIdentityFileName), 260u);
  IdentityFile f = ReadFile(ency_);
  // The explicit length stops the read after the four signature characters instead of relying on a
  // terminator.
  EXPECT_EQ(std::string(f.signature, 4), "QRT7");
  for (const IdentitySlot& s : f.slots) {
    EXPECT_EQ(s.last, 0u);
    // A slot carries a change mark from creation on, even though no number has been taken from it
    // yet.
    EXPECT_NE(s.changed, 0u);
  }
}

TEST_F(IdentityTest, CacheHandsOutBlocksOfTen) {
  // Asking for one number of slot 0 reserves ten in the file: 1 is handed out, 2 to 10 wait in the
  // handle, and the file already says 10.
  EXPECT_EQ(ddGetIdentityPath_E(handle_, 0, 1), 1u);
  EXPECT_EQ(ReadFile(ency_).slots[0].last, 10u);
  for (uint32_t want = 2; want <= 10; ++want) EXPECT_EQ(ddGetIdentityPath_E(handle_, 0, 1), want);
  EXPECT_EQ(ReadFile(ency_).slots[0].last, 10u) << "served from the cache";
  // The eleventh request finds the cache empty, reserves 11 to 20 and hands out the first of them.
  EXPECT_EQ(ddGetIdentityPath_E(handle_, 0, 1), 11u);
  EXPECT_EQ(ReadFile(ency_).slots[0].last, 20u);

  // A request larger than what is left takes a block of exactly its size.
  EXPECT_EQ(ddGetIdentityPath_E(handle_, 0, 25), 21u);
  EXPECT_EQ(ReadFile(ency_).slots[0].last, 45u);
  EXPECT_EQ(static_cast<unsigned>(handle_->idsLeft), 0u);
  // Count 0 reads the last value handed out.
  EXPECT_EQ(ddGetIdentityPath_inner_E(handle_, 0, 0), 45u);
  EXPECT_EQ(ddGetIdentityPath_inner(ency_.c_str(), 0, 0), 45u);
  // Other slots are counters of their own.
  EXPECT_EQ(ddGetIdentityPath_E(handle_, 7, 3), 1u);
  EXPECT_EQ(ddGetIdentityPath_E(handle_, 7, 3), 4u);
  EXPECT_EQ(ReadFile(ency_).slots[7].last, 6u);
  // Through the global handle (the fixture's handle).
  EXPECT_EQ(ddGetEntityId(), 46u);
  EXPECT_EQ(ddGetIdentity(7, 1), 7u);
  // Slot indexes run from 0 to kIdentitySlots - 1; the first one past the end is answered with 0.
  EXPECT_EQ(ddGetIdentityPath_inner(ency_.c_str(), static_cast<uint16_t>(kIdentitySlots), 1), 0u);
}

TEST_F(IdentityTest, VersionSlot) {
  EXPECT_EQ(ddGetEncyVersion(ency_.c_str()), 0u);
  // Setting the version writes the value itself into slot 3 of the identity file, where the other
  // slots count numbers handed out.
  EXPECT_EQ(ddSetEncyVersion(ency_.c_str(), 7), 7u);
  EXPECT_EQ(ddGetEncyVersion(ency_.c_str()), 7u);
  EXPECT_EQ(ReadFile(ency_).slots[3].last, 7u);

  // Collects the texts of message boxes while it is in scope, so that a test can count the errors
  // reported.
  BoxRecorder boxes;
  std::string other = root_ + "/none/";
  EXPECT_EQ(ddGetEncyVersion(other.c_str()), 0u);
  EXPECT_EQ(ddSetEncyVersion(other.c_str(), 3), 0u);
  // One box for the failed read and one for the failed write.
  EXPECT_EQ(boxes.texts.size(), 2u);

  // A SQL global handle answers 0 and touches no file.
  handle_->sqlSwitch = 1;
  EXPECT_EQ(ddGetEncyVersion(other.c_str()), 0u);
  EXPECT_EQ(ddSetEncyVersion(ency_.c_str(), 9), 0u);
  // Still two boxes, although one of the calls named a folder that does not exist: the SQL switch
  // is tested before any file is opened.
  EXPECT_EQ(boxes.texts.size(), 2u);
  handle_->sqlSwitch = 0;
  EXPECT_EQ(ddGetEncyVersion(ency_.c_str()), 7u);
}

TEST_F(IdentityTest, Signatures) {
  // Besides the result, the check tells two kinds of older file apart: QRT6 sets only the second
  // flag, while QRT4 and QRTX set only the first. Letter case matters, so "qrt7" is refused.
  struct Case {
    const char* signature;
    int result;
    int32_t older;
    int32_t older6;
    bool box;
  } cases[] = {
      {"QRT7", 1, 0, 0, false}, {"HXL7", 1, 0, 0, false}, {"QRT6", 1, 0, 1, false},
      {"QRT4", 1, 1, 0, false}, {"QRTX", 1, 1, 0, false}, {"ABC7", 0, 0, 0, true},
      {"qrt7", 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    // A new recorder each round starts the box count at zero.
    BoxRecorder boxes;
    SetSignature(c.signature);
    // The value 5 is neither 0 nor 1, so the checks below show that both flags are written every
    // time, on a refusal too.
    int32_t older = 5, older6 = 5;
    EXPECT_EQ(bCheckIDNIdPath(ency_.c_str(), &older, &older6), c.result) << c.signature;
    EXPECT_EQ(older, c.older) << c.signature;
    EXPECT_EQ(older6, c.older6) << c.signature;
    ASSERT_EQ(boxes.texts.size(), c.box ? 1u : 0u) << c.signature;
    if (c.box) {
      EXPECT_NE(boxes.texts[0].find(ency_), std::string::npos);
    }
    // Called after the box count has been checked, so a box it might raise does not disturb that
    // count.
    EXPECT_EQ(KVDBIO_EncyVersionCheck(handle_, &older, &older6), c.result) << c.signature;
  }
}

TEST_F(IdentityTest, SignatureFlagsReachTheCallersRecord) {
  // The 0xEE filling makes a flag that was never written visible: the older flag must read 0
  // afterwards, not 0xEEEEEEEE.
  std::vector<uint8_t> record(7000, 0xEE);
  handle_->callerEncyRecord = record.data();
  SetSignature("QRT6");
  EXPECT_EQ(bCheckIDNId(), 1);
  uint32_t older = 0, older6 = 0;
  // The flags lie at byte offsets in the caller's buffer; memcpy reads them whatever their
  // alignment.
  std::memcpy(&older, record.data() + kvdbio::kCallerOlderFlag, 4);
  std::memcpy(&older6, record.data() + kvdbio::kCallerOlder6Flag, 4);
  EXPECT_EQ(older, 0u);
  EXPECT_EQ(older6, 1u);
  // Without a caller's record the check still succeeds and simply has nowhere to put the flags.
  // Clearing the pointer also keeps the handle from referring to the vector after the test.
  handle_->callerEncyRecord = nullptr;
  EXPECT_EQ(bCheckIDNId(), 1);
}

TEST_F(IdentityTest, MissingOrCutFileIsReported) {
  BoxRecorder boxes;
  int32_t older = 0, older6 = 0;
  std::string empty = root_ + "/empty/";
  std::filesystem::create_directories(empty);
  EXPECT_EQ(bCheckIDNIdPath(empty.c_str(), &older, &older6), 0);
  WriteText(empty + kIdentityFileName, "QR");
  EXPECT_EQ(bCheckIDNIdPath(empty.c_str(), &older, &older6), 0);
  EXPECT_EQ(ddGetIdentityPath_inner(empty.c_str(), 0, 1), 0u);
  // One box each for the missing file, the two-byte file and the reservation from that two-byte
  // file.
  EXPECT_EQ(boxes.texts.size(), 3u);
  // The folder itself is not created on demand: creation fails and reports it with the fourth box.
  EXPECT_EQ(kvdbio::CreateIdentityFile((root_ + "/no/such/").c_str()), 0);
  EXPECT_EQ(boxes.texts.size(), 4u);
}

TEST_F(IdentityTest, TheOpenAreaOfTheSettingsRecord) {
  GlobalSettings settings{};
  GlobalSettings* saved = kvdbio::g_settings;
  // Stands in for the process-wide record during this test. It lives on the stack, so the saved
  // pointer has to be back in place before the function ends.
  kvdbio::g_settings = &settings;
  EXPECT_EQ(ddGetIdentityPath_inner_E(handle_, 2, 1), 1u);
  // The library notes its last open in this area of the settings record: the full path, and after
  // a failure the error code. The pointer stays valid, so the second check reads the result of the
  // failed open through it.
  const auto* area = reinterpret_cast<const KVOpenFileRecord*>(settings.openFileArea);
  EXPECT_EQ(std::string(area->path), ency_ + kIdentityFileName);
  BoxRecorder boxes;
  EXPECT_EQ(ddGetIdentityPath_inner((root_ + "/none/").c_str(), 2, 1), 0u);
  EXPECT_EQ(area->error, ERROR_FILE_NOT_FOUND);
  kvdbio::g_settings = saved;
}

TEST_F(IdentityTest, ProductVariant) {
  std::string strings = root_ + "/strings/";
  WriteText(strings + "kv-strings.tsv",
            "49248\tY\n41117\t%s rejects %s\n49243\tThe product\n41097\t%s: %s\n");
  // From here on messages and the product's own signature come from this table: a new identity
  // file is signed HXL7 in place of QRT7.
  KVXResSetStringtablePath(strings.c_str());
  std::string fresh = root_ + "/variant/";
  std::filesystem::create_directories(fresh);
  ASSERT_EQ(kvdbio::CreateIdentityFile(fresh.c_str()), 1);
  EXPECT_EQ(std::string(ReadFile(fresh).signature, 4), "HXL7");
  int32_t older = 0, older6 = 0;
  EXPECT_EQ(bCheckIDNIdPath(fresh.c_str(), &older, &older6), 1);
  EXPECT_EQ(bCheckIDNIdPath(ency_.c_str(), &older, &older6), 1) << "QRT7 is current";
  // An older signature that the standard product accepts with a flag; under this string table it
  // is refused.
  SetSignature("QRT6");
  {
    BoxRecorder boxes;
    EXPECT_EQ(bCheckIDNIdPath(ency_.c_str(), &older, &older6), 0);
    // The flag stays 0 on this refusal, although the same signature sets it to 1 in the Signatures
    // test.
    EXPECT_EQ(older6, 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    // The text "%s rejects %s" from the table, filled with the product name and the folder.
    EXPECT_EQ(boxes.texts[0], "The product rejects " + ency_);
  }
  KVXResSetStringtablePath("");
}

TEST_F(IdentityTest, AShortWriteHandsOutNothing) {
  BoxRecorder boxes;
  ASSERT_EQ(ddGetIdentityPath_inner_E(handle_, 2, 5), 1u);  // slot 2 at 5
  // The next write to the identity file stops after three bytes.
  kvos::inject_write_fault(kIdentityFileName, 3);
  EXPECT_EQ(ddGetIdentityPath_inner_E(handle_, 2, 5), 0u);
  EXPECT_EQ(boxes.texts.size(), 1u);
  kvos::clear_faults();
  // A partial write may already have altered the counter on disk, so no exact number is expected,
  // only one above the five handed out before.
  uint32_t after = ddGetIdentityPath_inner_E(handle_, 2, 1);
  EXPECT_GT(after, 5u) << "never a number handed out before";

  // The cache: a failed refill gives 0, and the next request refills.
  kvos::inject_write_fault(kIdentityFileName, 0);
  // Both requests fail while the fault is armed: the failed refill leaves nothing in the cache
  // that the second could use.
  EXPECT_EQ(ddGetIdentityPath_E(handle_, 0, 1), 0u);
  EXPECT_EQ(ddGetIdentityPath_E(handle_, 0, 1), 0u);
  kvos::clear_faults();
  // No byte reached the file, so slot 0 still starts at 1.
  EXPECT_EQ(ddGetIdentityPath_E(handle_, 0, 1), 1u);
  EXPECT_EQ(ddGetIdentityPath_E(handle_, 0, 1), 2u);

  // Creation: a cut-off file is not left behind.
  std::string fresh = root_ + "/fresh/";
  std::filesystem::create_directories(fresh);
  // Creation is cut off after 100 bytes, so it must report failure and remove the partial file.
  kvos::inject_write_fault(fresh, 100);
  EXPECT_EQ(kvdbio::CreateIdentityFile(fresh.c_str()), 0);
  EXPECT_FALSE(Exists(fresh + kIdentityFileName));
}

TEST_F(IdentityTest, SlotLockIsPolled) {
  BoxRecorder boxes;
  // A few refusals are waited out.
  kvos::inject_lock_fault(kIdentityFileName, 3);
  EXPECT_EQ(ddGetIdentityPath_inner_E(handle_, 4, 1), 1u);

  // A slot held by another open of the file: the wait gives up, on a manual clock.
  kvos::ManualClock clock;
  // With the manual clock the polling can reach its time limit without the test really waiting.
  kvos::Clock* real = kvos::set_clock(&clock);
  int other = _lopen((ency_ + kIdentityFileName).c_str(), OF_READWRITE);
  ASSERT_NE(other, -1);
  // Locks the eight bytes of slot 4 alone, through a second open of the same file, which is why
  // slot 5 can still be reserved below.
  ASSERT_TRUE(LockFile(other, static_cast<DWORD>(IdentitySlotOffset(4)), 0, 8, 0));
  EXPECT_EQ(ddGetIdentityPath_inner_E(handle_, 4, 1), 0u);
  EXPECT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(ddGetIdentityPath_inner_E(handle_, 5, 1), 1u) << "other slots stay free";
  EXPECT_EQ(ddGetIdentityPath_inner_E(handle_, 4, 0), 1u) << "reading needs no lock";
  // Closing the file releases its lock. The request that timed out took no number, so the next one
  // gets 2.
  _lclose(other);
  EXPECT_EQ(ddGetIdentityPath_inner_E(handle_, 4, 1), 2u);
  // The manual clock is a local object, so the previous one must be back before it goes out of
  // scope.
  kvos::set_clock(real);
}

TEST_F(IdentityTest, GlobalCacheBelongsToOnePath) {
  std::string second = root_ + "/second/";
  std::filesystem::create_directories(second);
  ASSERT_EQ(kvdbio::CreateIdentityFile(second.c_str()), 1);
  EXPECT_EQ(ddGetIdentityPath(ency_.c_str(), 0, 1), 1u);
  EXPECT_EQ(ddGetIdentityPath(ency_.c_str(), 0, 1), 2u);
  // The cached block, 3 to 10, belongs to the first folder and is dropped; the second file starts
  // its own count at 1.
  EXPECT_EQ(ddGetIdentityPath(second.c_str(), 0, 1), 1u) << "not from the first one's block";
  EXPECT_EQ(ReadFile(second).slots[0].last, 10u);
  // Going back does not recover the dropped numbers: the first file already stands at 10, so the
  // next block starts at 11.
  EXPECT_EQ(ddGetIdentityPath(ency_.c_str(), 0, 1), 11u);
  // The path function, the global function and the handle function draw on the same cached block,
  // so 11, 12 and 13 follow one another.
  EXPECT_EQ(ddGetIdentity(0, 1), 12u) << "the global handle's own path";
  EXPECT_EQ(ddGetIdentityPath_E(handle_, 0, 1), 13u);
}

TEST_F(IdentityTest, ACachedBlockServesOnlyTheIdentityFileItCameFrom) {
  std::string second = root_ + "/second/";
  std::filesystem::create_directories(second);
  ASSERT_EQ(kvdbio::CreateIdentityFile(second.c_str()), 1);
  // The global handle's block from the second folder is not its own folder's.
  EXPECT_EQ(ddGetIdentityPath(second.c_str(), 0, 1), 1u);
  // The cache now holds 2 to 10 of the second file. Giving out 2 here would be a number this
  // folder's file never reserved.
  EXPECT_EQ(ddGetIdentityPath_E(handle_, 0, 1), 1u);
  EXPECT_EQ(ReadFile(ency_).slots[0].last, 10u);
  // Its first block was given up when the cache changed folders, so the second file moves on to 11
  // to 20.
  EXPECT_EQ(ddGetIdentityPath(second.c_str(), 0, 1), 11u);
  EXPECT_EQ(ReadFile(second).slots[0].last, 20u);

  // A handle that selects another encyclopedia leaves its block behind.
  EncyclopediaHandle other{};
  // A separate handle with a cache of its own. The file stands at 10 from the block above, so this
  // one reserves 11 to 20.
  std::snprintf(other.encyPath, sizeof(other.encyPath), "%s", ency_.c_str());
  EXPECT_EQ(ddGetIdentityPath_E(&other, 0, 1), 11u);
  KVDBIO_InitialOpenEncy(second.c_str(), "", nullptr, nullptr, nullptr, 0, &other);
  ASSERT_EQ(+other.IoResult, 0);
  // The cached 12 to 20 stay behind with the first folder. The second file stood at 20, so its
  // next block starts at 21 and the first file does not move.
  EXPECT_EQ(ddGetIdentityPath_E(&other, 0, 1), 21u);
  EXPECT_EQ(ReadFile(ency_).slots[0].last, 20u);
  EXPECT_EQ(ReadFile(second).slots[0].last, 30u);
}

// Two child processes each reserve 300 blocks of three numbers from slot 9 at the same time. Only
// the lock in the file itself can keep them apart, since they share no memory.
TEST_F(IdentityTest, TwoProcessesNeverShareABlock) {
  constexpr int kRounds = 300;
  constexpr uint16_t kCount = 3;
  std::string results[2] = {root_ + "/r0", root_ + "/r1"};
  pid_t pids[2];
  for (int p = 0; p < 2; ++p) {
    pids[p] = fork();
    ASSERT_GE(pids[p], 0);
    if (pids[p] == 0) {
      FILE* out = std::fopen(results[p].c_str(), "w");
      // The child reports through its exit code: 1 if its result file cannot be opened, 2 if a
      // reservation fails.
      int bad = out == nullptr ? 1 : 0;
      for (int i = 0; i < kRounds && bad == 0; ++i) {
        uint32_t first = ddGetIdentityPath_inner(ency_.c_str(), 9, kCount);
        if (first == 0) bad = 2;
        else std::fprintf(out, "%u\n", first);
      }
      if (out != nullptr) std::fclose(out);
      // Leaves the child without running the exit handlers and stream flushing inherited from the
      // parent, so the result file has to be closed first.
      _exit(bad);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  std::set<uint32_t> numbers;
  for (const std::string& r : results) {
    std::ifstream in(r);
    uint32_t first = 0;
    // Each line holds the first number of a block; the other two are rebuilt from it. An insert
    // that fails means both processes were given the same number.
    while (in >> first)
      for (uint32_t k = 0; k < kCount; ++k) EXPECT_TRUE(numbers.insert(first + k).second) << first + k;
  }
  EXPECT_EQ(numbers.size(), 2u * kRounds * kCount);
  // 2 x 300 x 3 = 1800 different numbers with 1800 as the largest leave no gap, and the counter in
  // the file must agree.
  EXPECT_EQ(*numbers.rbegin(), 2u * kRounds * kCount);
  EXPECT_EQ(ReadFile(ency_).slots[9].last, 2u * kRounds * kCount);
}

}  // namespace
