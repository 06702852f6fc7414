/*
 * Checks that a module's path comes back with its length, terminator not counted, and that a short
 * buffer yields a cut path and an error.
 */
#include "kvos/module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvos/error.h"

namespace {

TEST(ModulePath, FullPathOrACutThatIsReported) {
  HMODULE self = KvModuleFromAddress(reinterpret_cast<const void*>(&GetModuleFileNameA));
  ASSERT_NE(self, nullptr);
  char full[4096];
  DWORD n = GetModuleFileNameA(self, full, sizeof(full));
  ASSERT_GT(n, 0u);
  EXPECT_EQ(n, std::strlen(full));
  EXPECT_EQ(full[0], '/');
  EXPECT_NE(std::string(full).find("libkvos"), std::string::npos) << full;

  char exact[4096];
  EXPECT_EQ(GetModuleFileNameA(self, exact, n + 1), n) << "room for the terminator is enough";
  EXPECT_STREQ(exact, full);

  // Eight bytes hold 7 path characters and the terminator, yet the result is 8: a return equal to
  // the buffer size marks a cut.
  char cut[8];
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetModuleFileNameA(self, cut, sizeof(cut)), sizeof(cut));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(cut), std::string(full, sizeof(cut) - 1));
  EXPECT_EQ(GetModuleFileNameA(self, cut, 0), 0u);
}

}  // namespace
