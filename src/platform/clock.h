// The clocks in nanoseconds, for the modules that time, stamp or budget in them.
#ifndef KORVELAN_PLATFORM_CLOCK_H_
#define KORVELAN_PLATFORM_CLOCK_H_

#include <time.h>

#include <cstdint>

namespace korvelan::platform {

inline int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Now on `clock` (CLOCK_REALTIME, CLOCK_MONOTONIC, CLOCK_THREAD_CPUTIME_ID, ...).
inline int64_t ClockNanoseconds(clockid_t clock) {
  struct timespec now {};
  ::clock_gettime(clock, &now);
  return Nanoseconds(now);
}

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_CLOCK_H_
