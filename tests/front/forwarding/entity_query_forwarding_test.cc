// Entity queries of a SQL encyclopedia reach the SQL library with the
// caller's arguments, unchanged and in order.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvadoio_recorder.h"
#include "sql_forwarding.h"
#include "kvdbio/entity_api.h"

namespace {

using kvrec::Args;
using kvtest::ForwardCase;

using EntityForwarding = kvtest::SqlHandleTest;

// Runs each front function in turn and compares the SQL call it makes with the expected name and
// arguments. The chooser functions are included, since they must end in the same SQL calls as the
// direct forms.
TEST_F(EntityForwarding, QueriesForwardTheirArguments) {
  EncyclopediaHandle* x = h.get();
  EntityRecord e{};
  EntityRecord* ep = &e;
  const char* name = "Cust";
  uint8_t mask1[kClass1TypeCount] = {};
  uint8_t mask3[kClass3TypeCount] = {};
  uint8_t* m1 = mask1;
  uint8_t* m3 = mask3;
  // A mask is stored at its class number minus one: class 1 at index 0, class 3 at index 2. Class
  // 2 is left null.
  TypeMaskSet set{};
  set.mask[0] = mask1;
  set.mask[2] = mask3;
  TypeMaskSet* s = &set;
  const uint16_t c1 = 1, c3 = 3, t5 = 5, io = 77;
  const uint32_t id = 4242, on = 1, off = 0;

  // Each row holds a label, the expected SQL call, the front call and the expected arguments. The
  // plain First and Next EIM forms share the IgnoreCase call and add a 0 flag; Done EIM has no
  // flag. The choosers go by class and type: 1 and 5 lead to EICT, class 3 with type 0 leads to
  // EIS with the mask at index 2, and 0 with 0 leads to EIM with the whole set.
  const std::vector<ForwardCase> cases = {
      {"First EICT", "First_ADO_Entity_EICT",
       [&] { return First_dB3_Entity_EICT(x, ep, name, c1, t5, io); }, Args(x, ep, name, c1, t5, io)},
      {"Next EICT", "Next_ADO_Entity_EICT",
       [&] { return Next_dB3_Entity_EICT(x, ep, name, c1, t5, io); }, Args(x, ep, name, c1, t5, io)},
      {"Done EICT", "Done_ADO_Entity_EICT",
       [&] { return Done_dB3_Entity_EICT(x, ep, name, c1, t5, io); }, Args(x, ep, name, c1, t5, io)},
      {"First EIS", "First_ADO_Entity_EIS",
       [&] { return First_dB3_Entity_EIS(x, ep, name, c3, m3, io); }, Args(x, ep, name, c3, m3, io)},
      {"Next EIS", "Next_ADO_Entity_EIS",
       [&] { return Next_dB3_Entity_EIS(x, ep, name, c3, m3, io); }, Args(x, ep, name, c3, m3, io)},
      {"Done EIS", "Done_ADO_Entity_EIS",
       [&] { return Done_dB3_Entity_EIS(x, ep, name, c3, m3, io); }, Args(x, ep, name, c3, m3, io)},
      {"First EIM", "First_ADO_Entity_EIM_IgnoreCase",
       [&] { return First_dB3_Entity_EIM(x, ep, name, s, io); }, Args(x, ep, name, s, io, off)},
      {"First EIM ignoring case", "First_ADO_Entity_EIM_IgnoreCase",
       [&] { return First_dB3_Entity_EIM_IgnoreCase(x, ep, name, s, io, on); },
       Args(x, ep, name, s, io, on)},
      {"Next EIM", "Next_ADO_Entity_EIM_IgnoreCase",
       [&] { return Next_dB3_Entity_EIM(x, ep, name, s, io); }, Args(x, ep, name, s, io, off)},
      {"Done EIM", "Done_ADO_Entity_EIM",
       [&] { return Done_dB3_Entity_EIM(x, ep, name, s, io); }, Args(x, ep, name, s, io)},
      {"chooser by class and type", "First_ADO_Entity_EICT",
       [&] { return KVDBIO_FirstEntity(x, ep, name, c1, t5, nullptr, io); },
       Args(x, ep, name, c1, t5, io)},
      {"chooser by one class", "Next_ADO_Entity_EIS",
       [&] { return KVDBIO_NextEntity(x, ep, name, c3, 0, s, io); }, Args(x, ep, name, c3, m3, io)},
      {"chooser by mask set", "First_ADO_Entity_EIM_IgnoreCase",
       [&] { return KVDBIO_FirstEntity_IgnoreCase(x, ep, name, 0, 0, s, io, on); },
       Args(x, ep, name, s, io, on)},
      {"by ID", "ADO_Entity_Via_Id_EI", [&] { return KVDBIO_FirstEntityByID(x, ep, id, io); },
       Args(x, ep, id, io)},
      {"done by ID", "Done_ADO_Entity_Via_Id_EI",
       [&] { return KVDBIO_DoneEntityByID(x, ep, id, io); }, Args(x, ep, id, io)},
      {"type mask", "Set_ADO_Entity_Type_Mask_E",
       [&] { return KVDBIO_SetEntityTypeMask(x, c1, m1, io); }, Args(x, c1, m1, io)},
  };
  // The lambdas capture the locals above by reference, so they have to run before this function
  // returns.
  kvtest::ExpectEachForwards(cases);
}

TEST_F(EntityForwarding, OneOfClosesTheQueryOnlyForASqlRepository) {
  EntityRecord e{};
  // With sqlRepository not set, the first read is the sole call, and the query is left without a
  // Done.
  EXPECT_EQ(OneOf_dB3_Entity_EICT(h.get(), &e, "A", 1, 5, 3), 0);
  EXPECT_EQ(kvrec::CallNames(), std::vector<std::string>{"First_ADO_Entity_EICT"});

  kvrec::Reset();
  // The same call with the flag set now adds a Done with the matching EICT name.
  h->sqlRepository = 1;
  EXPECT_EQ(OneOf_dB3_Entity_EICT(h.get(), &e, "A", 1, 5, 3), 0);
  EXPECT_EQ(kvrec::CallNames(),
            (std::vector<std::string>{"First_ADO_Entity_EICT", "Done_ADO_Entity_EICT"}));

  // The chooser's OneOf and the one by ID always close.
  kvrec::Reset();
  // Cleared again, so the Done call seen next can't be due to this flag.
  h->sqlRepository = 0;
  EXPECT_EQ(KVDBIO_OneOfEntityByID(h.get(), &e, 9, 3), 0);
  EXPECT_EQ(kvrec::CallNames(),
            (std::vector<std::string>{"ADO_Entity_Via_Id_EI", "Done_ADO_Entity_Via_Id_EI"}));
}

// Checks the calls that must leave the recorder empty even though the handle is a SQL one.
TEST_F(EntityForwarding, RefusedChoosersAndFileFormsStayInTheFrontLibrary) {
  char row[148];
  EntityRecord e{};
  TypeMaskSet none{};
  // No files are open: the file forms fail in place, and the refused
  // choosers stop before any store.
  EXPECT_EQ(KVDBIO_FirstEntity(h.get(), &e, "", 0, 0, &none, 3), -2);
  // Class 5 is refused although a type is given.
  EXPECT_EQ(KVDBIO_FirstEntity(h.get(), &e, "", 5, 1, &none, 3), -2);
  // The EECT form doesn't go to the SQL library, unlike the EICT form; its Done returns 0.
  EXPECT_EQ(Done_dB3_Entity_EECT(h.get(), row, "", 1, 1, 3), 0);
  // One check at the end covers the three calls above, as nothing resets the recorder between
  // them.
  EXPECT_TRUE(kvrec::Calls().empty());
}

}  // namespace
