// The timed mutex across threads. Every wait is bounded; no test measures time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "wrapqk.h"

namespace {

using namespace std::chrono_literals;

struct Free {
  void operator()(void* h) const { QKMutexDelete(h); }
};
using Handle = std::unique_ptr<void, Free>;

// Bounds every wait for another thread, so that a fault fails the test instead of hanging it.
constexpr auto kPatience = 10s;

TEST(QKMutex, TryLockSeesTheLockFromAnyThread) {
  Handle m(QKMutexCreate());
  ASSERT_NE(m.get(), nullptr);
  EXPECT_EQ(QKMutexTryLock(m.get()), 1);
  EXPECT_EQ(QKMutexTryLock(m.get()), 0);  // not recursive: also from the holder
  EXPECT_EQ(std::async(std::launch::async, [&] { return QKMutexTryLock(m.get()); }).get(), 0);
  QKMutexUnlock(m.get());
  EXPECT_EQ(QKMutexTryLock(m.get()), 1);
  QKMutexUnlock(m.get());
  QKMutexDelete(nullptr);
}

TEST(QKMutex, InnerObjectIsTheHandleAndAStandardTimedMutex) {
  Handle m(QKMutexCreate());
  EXPECT_EQ(QKMutexInnerObject(m.get()), m.get());
  auto* inner = static_cast<std::timed_mutex*>(QKMutexInnerObject(m.get()));
  QKMutexLock(m.get());
  EXPECT_FALSE(std::async(std::launch::async, [&] { return inner->try_lock_for(1ms); }).get());
  inner->unlock();
  EXPECT_EQ(QKMutexTryLock(m.get()), 1);
  inner->unlock();
}

TEST(QKMutex, TimedTryGivesUpOnAHeldLock) {
  Handle m(QKMutexCreate());
  QKMutexLock(m.get());
  for (int64_t ms : {int64_t{0}, int64_t{-5}, INT64_MIN, int64_t{30}}) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(std::async(std::launch::async, [&] { return QKMutexTryLockFor(m.get(), ms); }).get(),
              0);
  }
  QKMutexUnlock(m.get());
  EXPECT_EQ(QKMutexTryLockFor(m.get(), 0), 1);
  QKMutexUnlock(m.get());
}

// A waiter blocks in `wait` while this thread holds the lock; once released, the waiter gets it.
void ExpectWaiterGetsTheLockOnRelease(void* m, int32_t (*wait)(void*)) {
  QKMutexLock(m);
  std::atomic<bool> started{false};
  auto waiter = std::async(std::launch::async, [&] {
    started = true;
    const int32_t got = wait(m);
    if (got) QKMutexUnlock(m);
    return got;
  });
  while (!started) std::this_thread::yield();
  // The waiter cannot finish while the lock is held.
  EXPECT_EQ(waiter.wait_for(20ms), std::future_status::timeout);
  QKMutexUnlock(m);
  ASSERT_EQ(waiter.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(waiter.get(), 1);
  EXPECT_EQ(QKMutexTryLock(m), 1);
  QKMutexUnlock(m);
}

TEST(QKMutex, WaitersContinueOnceTheHolderReleases) {
  struct Case {
    const char* name;
    int32_t (*wait)(void*);
  } cases[] = {
      {"Lock",
       [](void* m) {
         QKMutexLock(m);
         return int32_t{1};
       }},
      {"TryLockFor long", [](void* m) { return QKMutexTryLockFor(m, 60'000); }},
      {"TryLockFor INT64_MAX", [](void* m) { return QKMutexTryLockFor(m, INT64_MAX); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle m(QKMutexCreate());
    ExpectWaiterGetsTheLockOnRelease(m.get(), c.wait);
  }
}

TEST(QKMutex, KeepsThreadsOutOfEachOthersWay) {
  Handle m(QKMutexCreate());
  int64_t counter = 0;  // guarded by m only
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      if (i % 2 == 0) {
        QKMutexLock(m.get());
      } else if (!QKMutexTryLockFor(m.get(), INT64_MAX)) {
        continue;
      }
      ++counter;
      QKMutexUnlock(m.get());
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(counter, 60000);
}

}  // namespace
