// Threads that start at the same moment, so that their calls overlap as much as they can.
#ifndef KORVELAN_TESTS_SUPPORT_START_TOGETHER_H_
#define KORVELAN_TESTS_SUPPORT_START_TOGETHER_H_

#include <atomic>
#include <thread>
#include <vector>

namespace korvelan::testing {

// Runs body(t) for t = 0 .. count - 1, each on its own thread; returns when all have finished.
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

// Calls check(t) `times` times on each thread t of `count` started together; returns for each
// thread how many of its calls returned false.
template <class F>
std::vector<int> FailuresOnThreads(int count, int times, F check) {
  std::vector<int> failures(count, 0);
  StartTogether(count, [&](int t) {
    for (int i = 0; i < times; ++i) {
      if (!check(t, i)) ++failures[t];
    }
  });
  return failures;
}

}  // namespace korvelan::testing

#endif  // KORVELAN_TESTS_SUPPORT_START_TOGETHER_H_
