// The diagram file named in an entity's memo.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "entity_store_fixture.h"
#include "kvdbio/files_api.h"

namespace {

class DiagramName : public kvtest::EntityStoreTest {
 protected:
  // The base set-up runs first, because the next line writes through h_.
  void SetUp() override {
    kvtest::EntityStoreTest::SetUp();
    std::snprintf(h_->encyPath, sizeof(h_->encyPath), "%s", ency_.c_str());
  }
};

TEST_F(DiagramName, FromTheMemoOfTheEntity) {
  using kvtest::Prop;
  ASSERT_EQ(Add(5, 1, 4, "Orders", Prop("Description", "x") + Prop("DGX File Name", "D0000007.DGX")), 0);
  ASSERT_EQ(Add(6, 1, 4, "Plain", Prop("Description", "no diagram")), 0);
  // A name that climbs out with ".." or starts at the root is refused with -2, while the relative
  // SUB/D0000002.DGX below is accepted.
  ASSERT_EQ(Add(7, 1, 4, "Up", Prop("DGX File Name", "../OTHER/D0000001.DGX")), 0);
  ASSERT_EQ(Add(8, 1, 4, "Root", Prop("DGX File Name", "/etc/passwd")), 0);
  ASSERT_EQ(Add(9, 1, 4, "Sub", Prop("DGX File Name", "SUB/D0000002.DGX")), 0);
  // Taken after the adds, so each lookup is compared with the count just before the loop.
  int32_t open = int32_t{h_->openCount};

  struct Case {
    uint32_t id;
    int result;
    const char* name;
  } cases[] = {
      {5, 0, "D0000007.DGX"}, {6, 0, ""}, {7, -2, ""}, {8, -2, ""}, {9, 0, "SUB/D0000002.DGX"},
      {99, -1, ""},
  };
  for (const Case& c : cases) {
    char name[256];
    // The buffer holds no terminator, so an empty name proves that the call wrote one, also when
    // it returned -1 or -2.
    std::memset(name, 'z', sizeof(name));
    EXPECT_EQ(KVDBIO_DiagramNameFromId(h_, c.id, name, 3), c.result) << c.id;
    EXPECT_STREQ(name, c.name) << c.id;
    EXPECT_EQ(int32_t{h_->IoResult}, c.result) << c.id;
    EXPECT_EQ(int32_t{h_->openCount}, open) << "the file set is closed again";
  }
}

}  // namespace
