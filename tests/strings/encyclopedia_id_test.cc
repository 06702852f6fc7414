/*
 * Checks table by table how connect strings lose their credentials and how SQL paths and connect
 * strings shrink to one encyclopedia id. The remaining keys keep their order.
 */
#include "encyclopedia_id.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectString, CredentialsAreStripped) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Keys match whole, without regard to case or surrounding spaces, so Passwords and User stay. A
  // semicolon inside quotes does not end a value, and a doubled quote does not close it: 'it''s;x'
  // is dropped as one piece. A User ID inside a quoted value is not a key.
  const Case cases[] = {
      {"Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=db;User ID=sa;Password=secret",
       "Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=db"},
      {"password=x;PWD=y; uid = u ;USER id=v;Initial Catalog=db;", "Initial Catalog=db"},
      {"Provider=MSDAORA.1;Password=\"a;b=c\";Data Source=ora", "Provider=MSDAORA.1;Data Source=ora"},
      {"Pwd='it''s;x';Initial Catalog=db", "Initial Catalog=db"},
      {"Extended Properties=\"User ID=inner\";Initial Catalog=db",
       "Extended Properties=\"User ID=inner\";Initial Catalog=db"},
      {"User=kept;Passwords=kept", "User=kept;Passwords=kept"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kvstrings::StripConnectCredentials(c.in), c.out) << c.in;
  }
}

// SQL paths and connect strings of one encyclopedia give one id, and the id
// of an id is itself.
TEST(EncyclopediaId, SqlPathAndConnectStringGiveOneId) {
  const char* id = "Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=db";
  struct Case {
    const char* in;
    const char* out;
  };
  // The part before a leading bar is dropped even when empty, and spaces around the parts are
  // trimmed. Null gives the empty id.
  const Case cases[] = {
      {"Proj|Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=db;User ID=sa;Password=pw", id},
      {"Provider=SQLOLEDB.1;User ID=sa;Data Source=srv;Password=pw;Initial Catalog=db", id},
      {"Provider=SQLOLEDB.1; Data Source=srv ;Initial Catalog=db", id},
      {id, id},
      {"|Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=db", id},
      // A bar inside a value is no SQL path.
      {"Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=db;Password=a|b", id},
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in != nullptr ? c.in : "(null)");
    std::string once = kvstrings::OverseerEncyclopediaId(c.in);
    EXPECT_EQ(once, c.out);
    EXPECT_EQ(kvstrings::OverseerEncyclopediaId(once.c_str()), once);
  }
}

}  // namespace
