// A handle on a SQL encyclopedia for the forwarding tests, and a check that
// each call of a table reaches its SQL export once, with the listed arguments,
// and hands back that export's answer.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "globals.h"
#include "kvadoio_recorder.h"
#include "kvdbio/handle.h"

namespace kvtest {

struct ForwardCase {
  const char* front;
  const char* target;
  std::function<int32_t()> call;
  std::vector<std::string> args;
};

inline void ExpectEachForwards(const std::vector<ForwardCase>& cases) {
  constexpr intptr_t kAnswer = 6;
  for (const ForwardCase& c : cases) {
    SCOPED_TRACE(c.front);
    kvrec::Reset();
    kvrec::SetResult(c.target, kAnswer);
    int32_t result = c.call();
    ASSERT_EQ(kvrec::Calls().size(), 1u);
    EXPECT_EQ(kvrec::Calls()[0].name, c.target);
    EXPECT_EQ(kvrec::Calls()[0].args, c.args);
    EXPECT_EQ(result, kAnswer);
  }
}

class SqlHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvrec::Reset();
    h = std::make_unique<EncyclopediaHandle>();
    h->sqlSwitch = 1;
    saved_global_ = kvdbio::g_global;
  }
  void TearDown() override {
    kvdbio::g_global = saved_global_;
    kvrec::Reset();
  }
  std::unique_ptr<EncyclopediaHandle> h;

 private:
  EncyclopediaHandle* saved_global_ = nullptr;
};

}  // namespace kvtest
