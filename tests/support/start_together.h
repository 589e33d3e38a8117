// Runs body(t) for t = 0 .. count - 1 on count threads that start at the same moment, so that
// their first calls overlap as much as they can; returns when every thread has finished.
#ifndef KORVELAN_TESTS_SUPPORT_START_TOGETHER_H_
#define KORVELAN_TESTS_SUPPORT_START_TOGETHER_H_

#include <atomic>
#include <thread>
#include <vector>

namespace korvelan::testing {

template <class F>
void StartTogether(int count, F body) {
  std::atomic<int> waiting{count};
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      body(t);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace korvelan::testing

#endif  // KORVELAN_TESTS_SUPPORT_START_TOGETHER_H_
