#include "containers/qk_mutex.h"

#include <chrono>

namespace korvelan {

bool TryLockForMilliseconds(QKTimedMutex& mutex, int64_t milliseconds) {
  using Clock = std::chrono::steady_clock;
  if (milliseconds <= 0) return mutex.try_lock();
  const Clock::time_point now = Clock::now();
  // now + milliseconds would overflow the clock for huge waits; those wait as long as needed.
  const auto room =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  const Clock::time_point deadline = milliseconds >= room.count()
                                         ? Clock::time_point::max()
                                         : now + std::chrono::milliseconds(milliseconds);
  return mutex.try_lock_until(deadline);
}

}  // namespace korvelan
