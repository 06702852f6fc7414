/*
 * Checks the rows written to the history log for entities and files, and the reading of the
 * switches that turn this logging on. The fixture hangs a user, a version and a change request on
 * the handle, and the scripted provider records the procedure calls for comparison with expected
 * lines. Setup traffic is cleared from the log first, so Sent holds just the calls under test. SQL
 * Server and Oracle differ in procedure names and in the type of the switch.
 */
#include "runtime/history.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lock_fixture.h"

namespace {

using kvtest::LockTest;

class History : public LockTest {
 public:
  // The 5 bytes copied are the four characters of CR-1 and the closing null. Both switches start
  // as on, which is stored as -1 and not 1. The log is cleared last so that opening the
  // connections does not show up in Sent.
  History() {
    kvadoio::SetControlBlockUser(cb, "kvuser7", "Modeller Professional Edition");
    std::memcpy(h.activeCR, "CR-1", 5);
    cb->entityHistoryOn = -1;
    cb->fileHistoryOn = -1;
    script.on_exact("LogEntityHistoryUpdate;1").always();
    script.on_exact("LogFilesHistoryUpdate;1").always();
    script.clear_log();
  }

  // A row of Entity as the change writer holds it.
  kvado::RecordsetPtr OldRow(int32_t id, int32_t propType, const char* shortProps) {
    // The statement text is just the key that the script answers to; the ID that gets logged comes
    // from the row, not from the 5 in the text. ShortProps varies by case while Properties stays
    // "long memo".
    script.on_exact("SELECT * FROM Entity WHERE ID = 5")
        .rows({{"ID", kvado::adInteger}, {"PropType", kvado::adInteger}, {"ShortProps", kvado::adVarWChar, 255},
               {"Properties", kvado::adLongVarWChar}},
              {{kvado::Value(id), kvado::Value(propType), kvado::Value(shortProps), kvado::Value("long memo")}});
    kvado::RecordsetPtr rs = kvado::Recordset::Create();
    rs->Open("SELECT * FROM Entity WHERE ID = 5", kvadoio::ConnectionIn(cb, 1), kvado::adOpenKeyset,
             kvado::adLockOptimistic, kvado::adCmdText);
    script.clear_log();
    return rs;
  }

  static std::string EntityRow(int id, const char* activity, int wid = 0) {
    return "execute #1 type=4 options=132 text=LogEntityHistoryUpdate;1 in(@EID=" + std::to_string(id) +
           ", @KVVersion='Modeller Profes', @IONum=4711, @Activity='" + activity +
           "', @HistoryOn=true, @inCRID='CR-1', @inChangeAudit='kvuser7', @inWID=" + std::to_string(wid) + ")";
  }
};

struct StatusCase {
  const char* what;
  int32_t serverKind;
  const char* text;
  kvado::Value entity, files;
  int16_t entityOn, filesOn;
};

TEST_F(History, SwitchesComeFromTheStatusProcedure) {
  const StatusCase cases[] = {
      {"SQL Server", 1, "GetHistoryLoggingStatus;1", kvado::Value(true), kvado::Value(false), -1, 0},
      {"SQL Server, files only", 1, "GetHistoryLoggingStatus;1", kvado::Value(false), kvado::Value(true), 0, -1},
      {"Oracle", 2, "GETHISTORYLOGGINGSTATUS", kvado::Value(int32_t(5)), kvado::Value(int32_t(0)), -1, 0},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the cached command, so that the next read builds one for the current server kind
    // instead of reusing the text of the previous case.
    kvadoio::StoreCommand(cb, kvadoio::CachedCommand::GetHistoryLoggingStatus, nullptr);
    cb->ServerKind = c.serverKind;
    // 7 is neither of the two values a read can leave here, -1 or 0, so a field that was not
    // written fails the test.
    cb->entityHistoryOn = 7;
    cb->fileHistoryOn = 7;
    script.on_exact(c.text).output("@LogHistoryEntity", c.entity).output("@LogHistoryFiles", c.files);
    script.clear_log();
    EXPECT_EQ(kvadoio::ReadHistoryLoggingStatus(&h), 0);
    // The unary plus yields a plain int, so the macro does not bind a reference to the field
    // itself. An Oracle value of 5 is expected as -1: nonzero means on.
    EXPECT_EQ(+cb->entityHistoryOn, c.entityOn);
    EXPECT_EQ(+cb->fileHistoryOn, c.filesOn);
    std::vector<kvado::scripted::LogEntry> sent = script.entries("execute");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, c.text);
    EXPECT_EQ(sent[0].options, 132);
    EXPECT_TRUE(sent[0].prepared);
    ASSERT_EQ(sent[0].params_out.size(), 2u);
    EXPECT_EQ(sent[0].params_out[0].name, "@LogHistoryEntity");
    EXPECT_EQ(sent[0].params_out[0].type, c.serverKind == 2 ? kvado::adInteger : kvado::adBoolean);
    EXPECT_EQ(sent[0].params_out[1].name, "@LogHistoryFiles");
  }
}

// The procedure's parameters in their order, the version cut to its 15
// characters, the workspace only with workspaces on.
TEST_F(History, AddsAndDeletesWriteOneRowEach) {
  // The seventh argument picks the activity: 2 gives A, 0 gives D and 7 gives C. Setting WID to 9
  // changes nothing until workspacesSchema is 1, so the third row still carries @inWID=0 and the
  // fourth carries 9.
  const uint32_t id = 77;
  EXPECT_EQ(kvadoio::LogEntityHistory(&h, nullptr, nullptr, nullptr, 4711, nullptr, 2, &id, 1), 0);
  EXPECT_EQ(kvadoio::LogEntityHistory(&h, nullptr, nullptr, nullptr, 4711, nullptr, 0, &id, 1), 0);
  h.WID = 9;
  EXPECT_EQ(kvadoio::LogEntityHistory(&h, nullptr, nullptr, nullptr, 4711, nullptr, 0, &id, 1), 0);
  h.workspacesSchema = 1;
  EXPECT_EQ(kvadoio::LogEntityHistory(&h, nullptr, nullptr, nullptr, 4711, nullptr, 7, &id, 1), 0);
  // Definitions are never logged.
  EXPECT_EQ(kvadoio::LogEntityHistory(&h, nullptr, nullptr, nullptr, 4711, nullptr, 2, &id, 2), 0);
  EXPECT_EQ(Sent(), (std::vector<std::string>{EntityRow(77, "A"), EntityRow(77, "D"), EntityRow(77, "D"),
                                              EntityRow(77, "C", 9)}));
  std::vector<kvado::scripted::LogEntry> sent = script.entries("execute");
  const std::vector<std::pair<const char*, long>> shapes = {{"@EID", kvado::adInteger}, {"@KVVersion", kvado::adVarChar},
      {"@IONum", kvado::adInteger}, {"@Activity", kvado::adChar}, {"@HistoryOn", kvado::adBoolean},
      {"@inCRID", kvado::adVarChar}, {"@inChangeAudit", kvado::adVarChar}, {"@inWID", kvado::adInteger}};
  // These are declared sizes, not lengths of the values: @inCRID has 40 although CR-1 is four
  // characters long, and @Activity has 2 for a single letter.
  const long sizes[] = {4, 15, 4, 2, 1, 40, 7, 4};
  ASSERT_EQ(sent[0].params_in.size(), shapes.size());
  for (size_t i = 0; i < shapes.size(); ++i) {
    EXPECT_EQ(sent[0].params_in[i].type, shapes[i].second) << shapes[i].first;
    EXPECT_EQ(sent[0].params_in[i].size, sizes[i]) << shapes[i].first;
  }
}

TEST_F(History, AChangeIsLoggedOnlyWhenSomethingDiffers) {
  // Both records are zeroed and so equal, which leaves the memo and the force flag as the things
  // that can cause a row.
  EntityRecord before{};
  EntityRecord after{};
  struct Case {
    const char* what;
    int32_t propType;
    const char* newMemo;
    bool force;
    bool logged;
  };
  // The property type selects the column to compare. Type 2 compares the new memo with ShortProps;
  // type 3 compares it with Properties, so "long memo" counts as unchanged although ShortProps
  // holds "same".
  const Case cases[] = {
      {"nothing differs", 2, "same", false, false},
      {"the memo differs", 2, "other", false, true},
      {"forced without asking", 2, "same", true, true},
      {"long memo read by chunk", 3, "long memo", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kvado::RecordsetPtr row = OldRow(31, c.propType, "same");
    // The flag is set through its byte offset in the new record. With it set, a row is written
    // even though the memo is the same.
    reinterpret_cast<uint8_t*>(&after)[413] = c.force ? 1 : 0;
    EXPECT_EQ(kvadoio::LogEntityHistory(&h, row, &before, &after, 4711, c.newMemo, 1, nullptr, 1), 0);
    std::vector<std::string> expected;
    if (c.logged) expected.push_back(EntityRow(31, "C"));
    EXPECT_EQ(Sent(), expected);
  }
}

// The last argument tells a change, 1 and C, from a new file, 2 and A. With the switch at 0 the
// new file's row is still sent, with @HistoryOn=false.
TEST_F(History, FileRowsNameTheFileAndTheSwitch) {
  script.on_exact("SELECT Name FROM Files").rows({{"Name", kvado::adVarWChar, 255}}, {{kvado::Value("model.dgx")}});
  kvado::RecordsetPtr row = kvado::Recordset::Create();
  row->Open("SELECT Name FROM Files", kvadoio::ConnectionIn(cb, 1), kvado::adOpenKeyset, kvado::adLockOptimistic,
            kvado::adCmdText);
  script.clear_log();
  EXPECT_EQ(kvadoio::LogFilesHistory(&h, row, 4711, 1), 0);
  // A new file's row is logged whatever the switch; the procedure learns it.
  cb->fileHistoryOn = 0;
  EXPECT_EQ(kvadoio::LogFilesHistory(&h, row, 4711, 2), 0);
  const std::string common = "execute #1 type=4 options=132 text=LogFilesHistoryUpdate;1 in(@FName='model.dgx', "
                             "@KVVersion='Modeller Profes', @IONum=4711, ";
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        common + "@Activity='C', @Audit='kvuser7', @HistoryOn=true, @inCRID='CR-1', @inWID=0)",
                        common + "@Activity='A', @Audit='kvuser7', @HistoryOn=false, @inCRID='CR-1', @inWID=0)"}));
}

TEST_F(History, OracleSendsTheSwitchAsANumber) {
  cb->ServerKind = 2;
  script.on_exact("LOGENTITYHISTORYUPDATE").always();
  script.clear_log();
  const uint32_t id = 5;
  EXPECT_EQ(kvadoio::LogEntityHistory(&h, nullptr, nullptr, nullptr, 12, nullptr, 2, &id, 1), 0);
  std::vector<kvado::scripted::LogEntry> sent = script.entries("execute");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "LOGENTITYHISTORYUPDATE");
  EXPECT_EQ(sent[0].params_in[4].name, "@HistoryOn");
  EXPECT_EQ(sent[0].params_in[4].type, kvado::adInteger);
  // The control block holds -1 for on, but Oracle gets an integer 1 where SQL Server gets a
  // boolean.
  EXPECT_EQ(sent[0].params_in[4].value.as_i4(), 1);
}

TEST(HistoryText, CutsToCharacters) {
  EXPECT_EQ(kvadoio::CutToCharacters("Modeller Professional Edition", 15), "Modeller Profes");
  EXPECT_EQ(kvadoio::CutToCharacters("short", 15), "short");
  EXPECT_EQ(kvadoio::CutToCharacters("", 3), "");
}

}  // namespace
