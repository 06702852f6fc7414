/*
 * Drives the Overseer server object as a COM client does, partly through raw method-table slots
 * and partly through its typed interfaces. An object is created, set up for one encyclopedia, and
 * then asked for child objects that answer for a named user. The tests cover when a new object is
 * needed, who gets access, what unknown names give, and how injected failures appear in the call
 * log. The last one feeds the catalog parser broken records without creating any object.
 */
#include "kvoverseer/overseer.h"

#include <gtest/gtest.h>

#include "fixtures/overseer_fixture.h"
#include "kvoverseer/catalog.h"

namespace {

constexpr const char* kId = kvtest::kEncyclopediaId;

// Calls the method in slot `slot` of the object's method table, as a caller
// that knows only the slot numbers does.
template <class... A>
HRESULT CallSlot(void* object, int slot, A... args) {
  using Fn = HRESULT (*)(void*, A...);
  // The object starts with a pointer to its method table, and the object itself goes in as the
  // first argument. The function type is built from the deduced argument types, so nothing checks
  // them against the real method: callers must pass the exact type, which is why they write
  // LONG{1} and not a plain 1.
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<Fn>(table[slot])(object, args...);
}

// Takes ownership of the string and frees it, so the argument must not be used again after the
// call.
std::string TextOf(BSTR b) {
  std::string s = kvcom::bstr_to_narrow(b);
  SysFreeString(b);
  return s;
}

class OverseerTest : public ::testing::Test {
 protected:
  // A failed expectation here does not stop the test: the pointer comes back empty, and a test
  // that goes on to use it should assert it first.
  kvcom::ComPtr<IOverseer> Create() {
    kvcom::ComPtr<IOverseer> o;
    EXPECT_EQ(CoCreateInstance(kvoverseer::OverseerClsid(), nullptr, 7, InterfaceId<IOverseer>::get(),
                               o.out_void()),
              S_OK);
    return o;
  }
  // An object of the interface in the given slot of a set-up server object.
  template <class I>
  kvcom::ComPtr<I> Child(IOverseer* o, int slot, const char* user) {
    // The object must already be set up for kId. The slot number has to match the interface I,
    // because the untyped call cannot notice a wrong pairing.
    kvcom::Bstr id(kId), u(user);
    kvcom::ComPtr<I> child;
    EXPECT_EQ(CallSlot(o, slot, id.get(), u.get(), child.out()), S_OK);
    return child;
  }

  kvtest::OverseerFixture overseer;
};

TEST_F(OverseerTest, EveryMethodAnswersAtItsSlot) {
  kvcom::ComPtr<IOverseer> o = Create();
  ASSERT_TRUE(o);
  kvcom::Bstr id(kId), ann("ann"), other("other");
  // Slot 25 takes the arguments of Open and slot 35 those of NeedsNewObject. Once set up for kId,
  // the object will do for ann there, but not for the id "other".
  ASSERT_EQ(CallSlot(o.get(), 25, id.get(), LONG{1}), S_OK);
  // Starts as the opposite of the expected answer, so a method that left it unwritten would be
  // caught.
  VARIANT_BOOL flag = VARIANT_TRUE;
  ASSERT_EQ(CallSlot(o.get(), 35, id.get(), ann.get(), &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  ASSERT_EQ(CallSlot(o.get(), 35, other.get(), ann.get(), &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(CallSlot(o.get(), 26), E_NOTIMPL) << "a filler slot";

  // The catalog object.
  auto cat = Child<IOverseerCatalog>(o.get(), 36, "ann");
  ASSERT_TRUE(cat);
  BSTR text = nullptr;
  ASSERT_EQ(CallSlot(cat.get(), 7, &text), S_OK);
  EXPECT_EQ(TextOf(text), "Designers;Reviewers");
  ASSERT_EQ(CallSlot(cat.get(), 20, &text), S_OK);
  EXPECT_EQ(TextOf(text), "AUD-42");
  kvcom::ComPtr<IOverseerPermissions> items;
  // The permission list has an order of calls: slot 23 fails until slot 46 has run on the same
  // catalog object.
  EXPECT_EQ(CallSlot(cat.get(), 23, items.out()), E_UNEXPECTED) << "read before slot 46";
  ASSERT_EQ(CallSlot(cat.get(), 46, &flag), S_OK);
  ASSERT_EQ(CallSlot(cat.get(), 23, items.out()), S_OK);
  LONG count = 0;
  ASSERT_EQ(CallSlot(items.get(), 9, &count), S_OK);
  EXPECT_EQ(count, 5);
  kvcom::ComPtr<IOverseerPermission> item;
  ASSERT_EQ(CallSlot(items.get(), 8, LONG{4}, item.out()), S_OK);
  ASSERT_EQ(CallSlot(item.get(), 16, &text), S_OK);
  EXPECT_EQ(TextOf(text), "reports text");
  LONG kind = -1;
  ASSERT_EQ(CallSlot(item.get(), 19, &kind), S_OK);
  EXPECT_EQ(kind, 4);
  ASSERT_EQ(CallSlot(item.get(), 21, &text), S_OK);
  EXPECT_EQ(TextOf(text), "Reports");
  EXPECT_EQ(CallSlot(items.get(), 8, LONG{6}, item.out()), DISP_E_BADINDEX);
  ASSERT_EQ(CallSlot(cat.get(), 33, &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  ASSERT_EQ(CallSlot(cat.get(), 34, &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  kvcom::ComPtr<IOverseerRegistration> reg;
  ASSERT_EQ(CallSlot(cat.get(), 27, reg.out()), S_OK);
  kvcom::Bstr db("ency");
  LONG out = 0;
  ASSERT_EQ(CallSlot(reg.get(), 8, db.get(), LONG{5}, LONG{1}, &out), S_OK);
  // Registration must reach the catalog text itself, as a tab-separated record of encyclopedia id,
  // database name and the number 5 passed above.
  EXPECT_NE(overseer.CatalogText().find(std::string("database\t") + kId + "\tency\t5\n"), std::string::npos);

  // The availability object.
  auto access = Child<IOverseerUserAccess>(o.get(), 37, "ann");
  ASSERT_TRUE(access);
  kvcom::Bstr key("K-17");
  // The flag chooses between two texts: true gives the read-only defaults, false the read-write
  // ones.
  ASSERT_EQ(CallSlot(access.get(), 10, key.get(), VARIANT_BOOL{VARIANT_TRUE}, &text), S_OK);
  EXPECT_EQ(TextOf(text), "read only defaults");
  ASSERT_EQ(CallSlot(access.get(), 10, key.get(), VARIANT_BOOL{VARIANT_FALSE}, &text), S_OK);
  EXPECT_EQ(TextOf(text), "read write defaults");
  ASSERT_EQ(CallSlot(access.get(), 11, &text), S_OK);
  EXPECT_EQ(TextOf(text), "Designers");
  ASSERT_EQ(CallSlot(access.get(), 37, key.get(), VARIANT_BOOL{VARIANT_FALSE}, &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);

  // The ILAC object and its states.
  auto ilac = Child<IOverseerIlac>(o.get(), 38, "ann");
  ASSERT_TRUE(ilac);
  ASSERT_EQ(CallSlot(ilac.get(), 7, &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  ASSERT_EQ(CallSlot(ilac.get(), 21, &text), S_OK);
  EXPECT_EQ(TextOf(text), "K-17");
  kvcom::ComPtr<IOverseerPermissionStates> states;
  ASSERT_EQ(CallSlot(ilac.get(), 23, states.out()), S_OK);
  ASSERT_EQ(CallSlot(states.get(), 9, &count), S_OK);
  EXPECT_EQ(count, 2);
  kvcom::ComPtr<IOverseerPermissionState> entry;
  ASSERT_EQ(CallSlot(states.get(), 8, LONG{1}, entry.out()), S_OK);
  LONG state = 0;
  ASSERT_EQ(CallSlot(entry.get(), 10, &state), S_OK);
  EXPECT_EQ(state, 7);
  // A state entry leads back to its permission through slot 9, which ties the state 7 to
  // "Reports".
  ASSERT_EQ(CallSlot(entry.get(), 9, item.out()), S_OK);
  ASSERT_EQ(CallSlot(item.get(), 21, &text), S_OK);
  EXPECT_EQ(TextOf(text), "Reports");
}

TEST_F(OverseerTest, ANewObjectIsNeededForAnotherEncyclopediaOrUser) {
  struct Case {
    bool forUser;
    const char* askId;
    const char* askUser;
    bool needed;
  };
  // Open sets the object up for any user of the encyclopedia, OpenForUser for one user. So asking
  // for bob on kId needs no new object after Open, but does after OpenForUser for ann. Another
  // encyclopedia needs one either way.
  const Case cases[] = {
      {false, kId, "ann", false}, {false, kId, "bob", false}, {false, "other", "ann", true},
      {true, kId, "ann", false},  {true, kId, "bob", true},   {true, "other", "ann", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.askId) + " " + c.askUser + (c.forUser ? " for user" : ""));
    kvcom::ComPtr<IOverseer> o = Create();
    kvcom::Bstr id(kId), ann("ann"), askId(c.askId), askUser(c.askUser);
    VARIANT_BOOL flag = 0;
    ASSERT_EQ(o->NeedsNewObject(id.get(), ann.get(), &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE) << "before set-up";
    ASSERT_EQ(c.forUser ? o->OpenForUser(id.get(), ann.get(), 1) : o->Open(id.get(), 1), S_OK);
    ASSERT_EQ(o->NeedsNewObject(askId.get(), askUser.get(), &flag), S_OK);
    // VARIANT_TRUE is -1, not 1, so the flag is compared with zero to make it a bool.
    EXPECT_EQ(flag != 0, c.needed);
  }
}

TEST_F(OverseerTest, AvailabilityFollowsUserFlagsKeyAndUse) {
  struct Case {
    const char* user;
    const char* key;
    VARIANT_BOOL readOnlyUse;
    bool available;
  };
  // The user, the key and the intended use decide together. Ann is let in with K-17 but not with
  // K-18, and bob with K-17 just for read-only use. Cid and dan are refused even for that.
  const Case cases[] = {
      {"ann", "K-17", VARIANT_FALSE, true}, {"ann", "K-18", VARIANT_FALSE, false},
      {"bob", "K-17", VARIANT_FALSE, false}, {"bob", "K-17", VARIANT_TRUE, true},
      {"cid", "K-17", VARIANT_TRUE, false},  {"dan", "K-17", VARIANT_TRUE, false},
  };
  kvcom::ComPtr<IOverseer> o = Create();
  kvcom::Bstr id(kId);
  // One object opened without a user can hand out access objects for all four users of the table.
  ASSERT_EQ(o->Open(id.get(), 1), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.key);
    auto access = Child<IOverseerUserAccess>(o.get(), 37, c.user);
    ASSERT_TRUE(access);
    kvcom::Bstr key(c.key);
    VARIANT_BOOL flag = 0;
    ASSERT_EQ(access->IsAvailable(key.get(), c.readOnlyUse, &flag), S_OK);
    EXPECT_EQ(flag != 0, c.available);
  }
}

TEST_F(OverseerTest, UnknownEncyclopediaOrUserGivesNoObjects) {
  kvcom::ComPtr<IOverseer> o = Create();
  kvcom::Bstr id(kId), nobody("nobody"), ann("ann"), other("other"), unknown("unknown");
  ASSERT_EQ(o->Open(id.get(), 1), S_OK);
  kvcom::ComPtr<IOverseerCatalog> cat;
  // Success does not promise an object: an unknown user gives S_OK with an empty pointer, so
  // callers must test both. An id that differs from the one set up is an error instead.
  EXPECT_EQ(o->GetCatalog(id.get(), nobody.get(), cat.out()), S_OK);
  EXPECT_FALSE(cat) << "a user the catalog does not know";
  EXPECT_EQ(o->GetCatalog(other.get(), ann.get(), cat.out()), E_INVALIDARG)
      << "an encyclopedia the object is not set up for";
  // Opening an unknown encyclopedia succeeds too. That it is missing shows later, when each of the
  // three child getters returns S_OK and no object.
  ASSERT_EQ(o->Open(unknown.get(), 1), S_OK);
  kvcom::ComPtr<IOverseerUserAccess> access;
  kvcom::ComPtr<IOverseerIlac> ilac;
  EXPECT_EQ(o->GetCatalog(unknown.get(), ann.get(), cat.out()), S_OK);
  EXPECT_EQ(o->GetUserAccess(unknown.get(), ann.get(), access.out()), S_OK);
  EXPECT_EQ(o->GetIlac(unknown.get(), ann.get(), ilac.out()), S_OK);
  EXPECT_FALSE(cat);
  EXPECT_FALSE(access);
  EXPECT_FALSE(ilac);
}

TEST_F(OverseerTest, AMethodAskedToFailFailsAndIsLogged) {
  kvoverseer::FailMethod("Ilac.Enabled");
  kvcom::ComPtr<IOverseer> o = Create();
  kvcom::Bstr id(kId), ann("ann");
  ASSERT_EQ(o->OpenForUser(id.get(), ann.get(), 1), S_OK);
  auto ilac = Child<IOverseerIlac>(o.get(), 38, "ann");
  VARIANT_BOOL flag = VARIANT_TRUE;
  EXPECT_EQ(ilac->Enabled(&flag), E_FAIL);
  // A failing method still writes its output, here turning the preset true into false.
  EXPECT_EQ(flag, VARIANT_FALSE);
  // A log entry is the method name followed by its arguments, separated by " | ". The failed call
  // is logged like the others, in call order.
  std::vector<std::string> expected = {"Overseer.Create", std::string("Overseer.OpenForUser | ") + kId + " | ann | 1",
                                       std::string("Overseer.GetIlac | ") + kId + " | ann", "Ilac.Enabled"};
  EXPECT_EQ(kvoverseer::CallLog(), expected);
  kvoverseer::FailMethod("Overseer.Create");
  kvcom::ComPtr<IOverseer> none;
  EXPECT_EQ(CoCreateInstance(kvoverseer::OverseerClsid(), nullptr, 7, InterfaceId<IOverseer>::get(),
                             none.out_void()),
            E_FAIL);
  EXPECT_FALSE(none);
}

TEST(OverseerCatalog, RecordsThatDoNotParseAreSkipped) {
  // Records belong to the catalog line above them. The "\r" is stripped, so the id is "A", and the
  // nameless catalog line ends that block, so "lost" is not added to A.
  kvoverseer::CatalogFile f = kvoverseer::ParseCatalog(
      "user\torphan\t-\tg\n"           // before any catalog: nobody's
      "catalog\tA\r\n"
      "ilac\tyes\n"                     // not 0 or 1
      "user\tann\tadmin,boss\tg\n"      // unknown flag
      "user\tbob\t-\n"
      "permission\tx\tP\tt\n"           // kind not a number
      "permission\t3\tQ\tq text\n"
      "state\tbob\tQ\t2x\n"             // state not a number
      "defaults\tmaybe\ttext\n"
      "mystery\tline\n"
      "database\tA\tdb\t9\n"
      "catalog\t\n"                     // nameless block
      "user\tlost\t-\tg\n");
  ASSERT_EQ(f.catalogs.size(), 1u);
  const kvoverseer::Catalog& a = f.catalogs[0];
  EXPECT_EQ(a.encyclopediaId, "A");
  EXPECT_FALSE(a.ilac);
  // Bob's record lacks the last field and is still kept, while one unknown flag drops ann's whole
  // record, its "admin" included.
  ASSERT_EQ(a.users.size(), 1u);
  EXPECT_EQ(a.users[0].name, "bob");
  ASSERT_EQ(a.permissions.size(), 1u);
  EXPECT_EQ(a.permissions[0].kind, 3);
  // A number must parse to its end: "2x" is not taken as 2.
  EXPECT_TRUE(a.states.empty());
  EXPECT_TRUE(a.defaultsReadOnly.empty());
  // Database records are collected for the whole catalog text and not inside the block they
  // follow.
  ASSERT_EQ(f.databases.size(), 1u);
  EXPECT_EQ(f.databases[0].value, 9);
  // A path that cannot be read gives an empty result, the same as a catalog with no records.
  EXPECT_EQ(kvoverseer::ReadCatalog("/nonexistent/catalog.tsv").catalogs.size(), 0u);
}

}  // namespace
