// The helpers of the flat exports: the once-made process-wide objects.
#include "common/c_boundary.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/start_together.h"

namespace korvelan::detail {
namespace {

// Counts its makings; its constructor yields, so that simultaneous first calls overlap.
struct Counted {
  static inline std::atomic<int> made{0};
  Counted() {
    for (int i = 0; i < 100; ++i) std::this_thread::yield();
    made.fetch_add(1);
  }
};

// Its first making throws, as an exhausted memory would.
struct FailsFirst {
  static inline int attempts = 0;
  FailsFirst() {
    if (attempts++ == 0) throw std::runtime_error("first making fails");
  }
};

TEST(LazyGlobal, SimultaneousFirstCallsMakeOneObject) {
  static LazyGlobal<Counted> global;
  constexpr int kThreads = 16;
  std::array<Counted*, kThreads> got{};
  testing::StartTogether(kThreads, [&](int t) { got[t] = &global.Get(); });
  EXPECT_EQ(Counted::made.load(), 1);
  for (Counted* p : got) EXPECT_EQ(p, got[0]);
  EXPECT_EQ(global.Peek(), got[0]);
}

TEST(LazyGlobal, AFailedMakingLeavesItEmptyAndTheNextCallTriesAgain) {
  LazyGlobal<FailsFirst> global;
  EXPECT_THROW(global.Get(), std::runtime_error);
  EXPECT_EQ(global.Peek(), nullptr);
  FailsFirst* made = &global.Get();
  EXPECT_EQ(global.Peek(), made);
  EXPECT_EQ(FailsFirst::attempts, 2);
}

TEST(LazyGlobal, ResetDropsTheObjectAndTheNextCallMakesANewOne) {
  LazyGlobal<Counted> global;
  EXPECT_EQ(global.Peek(), nullptr);
  const int before = Counted::made.load();
  global.Get();
  global.Reset();
  EXPECT_EQ(global.Peek(), nullptr);
  global.Get();
  EXPECT_EQ(Counted::made.load(), before + 2);
}

}  // namespace
}  // namespace korvelan::detail
