/*
 * Checks the workspace queries by scripting a reply for the exact SQL text and comparing what the
 * library hands back, so a change in wording breaks the match. Name and tree share one table of
 * buffer cases, since both pass text through a caller's buffer and an in-out length. Other tests
 * cover existence, read-only state, creation through a stored procedure, and deleting and counting
 * definitions. Several repeat the call with `ServerKind` 2, where the Oracle form of the statement
 * is expected.
 */
#include "runtime/workspaces.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lock_fixture.h"

namespace {

using kvtest::LockTest;

class Workspaces : public LockTest {
 public:
  Workspaces() {
    h.workspacesSchema = 1;
    // The scripted SQL carries this id, as in "where ID=3" and "KVSF_WorkspaceIsReadOnly(3)";
    // changing it means changing those texts too.
    h.WID = 3;
    // Recordsets take the cursor location the connection was opened with.
    kvadoio::ConnectionIn(cb, 1)->SetCursorLocation(kvado::adUseClient);
  }
  void Count(int wid, int32_t count) {
    script.on_exact("SELECT COUNT(*) Count FROM Workspaces where ID=" + std::to_string(wid))
        .rows({{"Count", kvado::adInteger}}, {{kvado::Value(count)}});
  }
  // Here the id is quoted as N'3', while the count query has it as a bare number; the match is
  // exact, so the difference matters.
  void Name(int wid, const char* name) {
    script.on_exact("select Name from Workspaces where ID = N'" + std::to_string(wid) + "'")
        .rows({{"Name", kvado::adVarWChar, 80}}, {{kvado::Value(name)}});
  }
  // An empty `rows` scripts a query that succeeds without a row. Only the SQL Server wording is
  // covered; the Oracle one is scripted where it is needed.
  void Tree(std::vector<kvado::Row> rows, kvado::DataTypeEnum type = kvado::adLongVarWChar) {
    script.on_exact("SELECT DBO.KVSF_WorkspacesRetrieveTree(0) RetXML").rows({{"RetXML", type}}, std::move(rows));
  }
};

struct BufferCase {
  const char* what;
  const char* text;
  bool nullBuffer;
  // Goes in as the buffer's size in characters, terminator included; the same variable comes back
  // holding `length`.
  uint32_t size;
  const char* handedBack;  // the buffer afterwards; null: untouched
  uint32_t length;
};

// The text goes out only when it fits with its terminator; the length is
// the text's whatever the buffer, so a short buffer learns what it needs.
const BufferCase kBufferCases[] = {
    {"fits", "Main", false, 16, "Main", 4},
    {"exactly one short of the size", "Main", false, 5, "Main", 4},
    {"as long as the size", "Main", false, 4, "", 4},
    {"longer than the size", "Main", false, 2, "", 4},
    {"size 0 writes nothing", "Main", false, 0, "#####", 4},
    {"length alone", "Main", true, 16, nullptr, 4},
    {"empty text", "", false, 16, "", 0},
};

// "Main" needs 5 characters with its terminator. Size 5 returns it, size 4 returns an empty
// string, and size 0 leaves the buffer as it was; the length is 4 in all three.
TEST_F(Workspaces, NameFollowsTheBufferRule) {
  for (const BufferCase& c : kBufferCases) {
    SCOPED_TRACE(c.what);
    script.clear_log();
    Count(3, 1);
    Name(3, c.text);
    char buffer[17] = "#####";
    uint32_t length = c.size;
    EXPECT_EQ(KVADOIO_GetWorkspaceName(&h, c.nullBuffer ? nullptr : buffer, &length), 0);
    EXPECT_EQ(length, c.length);
    if (c.handedBack != nullptr) EXPECT_STREQ(buffer, c.handedBack);
    else EXPECT_STREQ(buffer, "#####");
    // The existence count comes before the name, and both queries run even when the buffer is null
    // or too small.
    EXPECT_EQ(Sent(), (std::vector<std::string>{
                          "open #1 type=1 options=1 cursor=0 lock=1 location=3 text=SELECT COUNT(*) Count FROM Workspaces where ID=3",
                          "open #1 type=1 options=1 cursor=0 lock=1 location=3 text=select Name from Workspaces where ID = N'3'"}));
  }
}

// A count of 0 ends the call after one query: the old buffer content is replaced by an empty
// string and the length becomes 0. A null length or null handle gives -2.
TEST_F(Workspaces, NameOfAWorkspaceThatIsGoneIsEmpty) {
  Count(3, 0);
  char buffer[8] = "old";
  uint32_t length = sizeof buffer;
  EXPECT_EQ(KVADOIO_GetWorkspaceName(&h, buffer, &length), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_EQ(KVADOIO_GetWorkspaceName(&h, buffer, nullptr), -2);
  EXPECT_EQ(KVADOIO_GetWorkspaceName(nullptr, buffer, &length), -2);
}

TEST_F(Workspaces, TreeFollowsTheBufferRule) {
  const std::string xml = "<Workspaces><W ID=\"1\"/></Workspaces>";  // 36 characters
  // The long and the short field type must give the same results for the whole table.
  for (kvado::DataTypeEnum type : {kvado::adLongVarWChar, kvado::adVarWChar}) {
    for (const BufferCase& c : kBufferCases) {
      SCOPED_TRACE(testing::Message() << c.what << (type == kvado::adVarWChar ? " (short field)" : " (long field)"));
      const std::string text = std::strcmp(c.text, "Main") == 0 ? xml : c.text;
      Tree({{kvado::Value(text)}}, type);
      char buffer[64] = "#####";
      // Scales the table's sizes from "Main" to the 36-character XML: 5 becomes 37, which just
      // fits the terminator, 4 becomes 36, one too few, and 16 becomes the full 64. Sizes 2 and 0
      // stay.
      uint32_t length = c.size == 16 ? 64 : c.size == 5 ? 37 : c.size == 4 ? 36 : c.size;
      EXPECT_EQ(KVADOIO_GetWorkspaceTree(&h, c.nullBuffer ? nullptr : buffer, &length), 0);
      EXPECT_EQ(length, text.size());
      if (c.handedBack == nullptr) EXPECT_STREQ(buffer, "#####");
      else if (std::strcmp(c.handedBack, "Main") == 0) EXPECT_EQ(std::string(buffer), xml);
      else EXPECT_STREQ(buffer, c.handedBack);
    }
  }
}

// A missing row sets the length to 0 but leaves the buffer alone, unlike the name of a workspace
// that is gone, which is emptied.
TEST_F(Workspaces, TreeWithoutARowNeedsNothing) {
  Tree({});
  char buffer[8] = "keep";
  uint32_t length = sizeof buffer;
  EXPECT_EQ(KVADOIO_GetWorkspaceTree(&h, buffer, &length), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_STREQ(buffer, "keep");
  cb->ServerKind = 2;
  script.on_exact("SELECT KVSF_WorkspacesRetrieveTree(0) RetXML FROM Dual").rows({{"RetXML", kvado::adLongVarWChar}}, {});
  EXPECT_EQ(KVADOIO_GetWorkspaceTree(&h, buffer, &length), 0);
}

TEST_F(Workspaces, ExistenceAndReadOnlyState) {
  // Any count above zero means the workspace exists, so 2 serves as well as 1.
  Count(4, 2);
  Count(5, 0);
  script.on_exact("SELECT COUNT(*) Count FROM Workspaces").rows({{"Count", kvado::adInteger}}, {{kvado::Value(int32_t(1))}});
  script.on_exact("SELECT COUNT(*) Count FROM Workspaces where ID=6").fail(E_FAIL);
  EXPECT_TRUE(kvadoio::WorkspaceExists(&h, cb, 4, 0));
  EXPECT_FALSE(kvadoio::WorkspaceExists(&h, cb, 5, 0));
  // Workspace 5 counts 0 by id, yet it exists when the last argument is 1: the count without a
  // where clause, scripted as 1, decides.
  EXPECT_TRUE(kvadoio::WorkspaceExists(&h, cb, 5, 1));
  EXPECT_FALSE(kvadoio::WorkspaceExists(&h, cb, 6, 0)) << "a failure counts as none";

  struct Case {
    const char* what;
    std::vector<kvado::Row> rows;
    // The missing row reports read-only, so an unanswered query never makes a workspace writable.
    bool readOnly;
  };
  const Case cases[] = {{"writable", {{kvado::Value(int32_t(0))}}, false},
                        {"read-only", {{kvado::Value(int32_t(1))}}, true},
                        {"no row", {}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script.on_exact("SELECT DBO.KVSF_WorkspaceIsReadOnly(3) IsReadOnly").rows({{"IsReadOnly", kvado::adInteger}}, c.rows);
    EXPECT_EQ(kvadoio::QueryWorkspaceReadOnly(&h, cb), c.readOnly);
  }
  cb->ServerKind = 2;
  script.on_exact("SELECT KVSF_WorkspaceIsReadOnly(3) IsReadOnly from Dual")
      .rows({{"IsReadOnly", kvado::adInteger}}, {{kvado::Value(int32_t(0))}});
  EXPECT_FALSE(kvadoio::QueryWorkspaceReadOnly(&h, cb));
}

TEST_F(Workspaces, IdAndSwitch) {
  EXPECT_EQ(KVADOIO_GetWorkspaceID(&h), 3u);
  EXPECT_EQ(KVADOIO_WorkspaceEnabledEncy(&h), 1);
  h.workspacesSchema = 0;
  EXPECT_EQ(KVADOIO_WorkspaceEnabledEncy(&h), 0);
  EXPECT_EQ(KVADOIO_WorkspaceEnabledEncy(nullptr), 0);
}

TEST_F(Workspaces, RootCreationThroughTheProcedure) {
  // The two replies are used in the order they were scripted: the first call succeeds, the second
  // fails.
  script.on_exact("KVSP_WorkspacesCreate").output("@pRetID", kvado::Value(int32_t(1))).output("@pRetError", kvado::Value(int32_t(0)));
  script.on_exact("KVSP_WorkspacesCreate").output("@pRetID", kvado::Value(int32_t(-1))).output("@pRetError", kvado::Value(int32_t(-3)));
  int32_t id = 0;
  EXPECT_EQ(kvadoio::CreateChildWorkspace(&h, kvadoio::ConnectionIn(cb, 1), 0, "Root", "kv", "The root", 28179, &id), 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(cb->IOId, 28179);
  // The procedure's @pRetError becomes both the return value and `h.IoResult`, and @pRetID is
  // stored even on failure, so `id` changes from 1 to -1.
  EXPECT_EQ(kvadoio::CreateChildWorkspace(&h, kvadoio::ConnectionIn(cb, 1), 0, "Root", "kv", "The root", 28179, &id), -3);
  EXPECT_EQ(h.IoResult, -3);
  EXPECT_EQ(id, -1);
  const std::string line = "execute #1 type=4 options=132 text=KVSP_WorkspacesCreate in(@pParentWID=0, @pChildWSName='Root', "
                           "@pCreatedBy='kv', @pDescription='The root') out(@pRetID=";
  EXPECT_EQ(Sent(), (std::vector<std::string>{line + "1, @pRetError=0)", line + "-1, @pRetError=-3)"}));
}

TEST_F(Workspaces, Definitions) {
  // The number of rows deleted does not affect the result: 4 here and 0 below both return 0.
  script.on_exact("delete from Entity where (ToAssc & 1024) = 1024 and (Class = 3)").affected(4);
  EXPECT_EQ(KVADOIO_DeleteAllUndefinedDefs(&h, 77), 0);
  cb->ServerKind = 2;
  script.on_exact("delete from Entity where BITAND(ToAssc,1024) = 1024 and (Class = 3)").affected(0);
  EXPECT_EQ(KVADOIO_DeleteAllUndefinedDefs(&h, 77), 0);
  cb->ServerKind = 1;

  struct Case {
    const char* what;
    kvado::DataTypeEnum type;
    kvado::Value value;
    int32_t result;
    uint32_t count;
  };
  DECIMAL twelve{};
  // The rest of the DECIMAL is zero, so scale and sign are too and the value is plain 12.
  twelve.Lo64 = 12;
  const Case cases[] = {{"integer", kvado::adInteger, kvado::Value(int32_t(41)), 0, 41},
                        {"decimal", kvado::adDecimal, kvado::Value(twelve), 0, 12},
                        {"text", kvado::adVarWChar, kvado::Value("41"), -1, 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script.on_exact("select count(*) from Entity where Class = 3").rows({{"", c.type}}, {{c.value}});
    // The 99 shows whether the count was written: a text field gives -1 and leaves it in place,
    // even though "41" reads as a number.
    uint32_t count = 99;
    EXPECT_EQ(KVADOIO_GetCountOfAllDefs(&h, &count, 0), c.result);
    EXPECT_EQ(count, c.count);
  }
}

}  // namespace
