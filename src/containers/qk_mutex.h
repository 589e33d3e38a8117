// The timed mutex behind every QKMutex handle.
#ifndef KORVELAN_CONTAINERS_QK_MUTEX_H_
#define KORVELAN_CONTAINERS_QK_MUTEX_H_

#include <cstdint>
#include <mutex>

namespace korvelan {

// A QKMutex handle is the address of a std::timed_mutex itself, with no wrapper, so that C++
// callers built with the same standard library can use the object directly. Not recursive; it
// locks the threads of one process. Every operation but creation and destruction may run on
// several threads at once.
using QKTimedMutex = std::timed_mutex;

// Takes `mutex` when it becomes free within `milliseconds` on the monotonic clock and returns
// true; false once the time has passed. 0 or less tries once without waiting; a time beyond
// the clock's range waits as long as it takes.
bool TryLockForMilliseconds(QKTimedMutex& mutex, int64_t milliseconds);

}  // namespace korvelan

#endif  // KORVELAN_CONTAINERS_QK_MUTEX_H_
