// The QKMutex exports: a std::timed_mutex behind each handle, for callers to share between
// their threads.
#include <cstdint>

#include "common/c_boundary.h"
#include "containers/qk_mutex.h"
#include "korvelan/export.h"
#include "wrapqk.h"

using korvelan::QKTimedMutex;
using korvelan::detail::Guard;
using korvelan::detail::GuardVoid;

namespace {

using Mutex = korvelan::detail::Handle<QKTimedMutex>;

}  // namespace

extern "C" {

KORVELAN_EXPORT void* QKMutexCreate(void) { return Mutex::New(); }

KORVELAN_EXPORT void QKMutexDelete(void* h) { Mutex::Delete(h); }

KORVELAN_EXPORT void QKMutexLock(void* h) {
  GuardVoid([&] { Mutex(h)->lock(); });
}

KORVELAN_EXPORT int32_t QKMutexTryLock(void* h) { return Mutex(h)->try_lock() ? 1 : 0; }

// Returns the handle unchanged, so the result ends with QKMutexDelete and must not be deleted
// separately.
KORVELAN_EXPORT void* QKMutexInnerObject(void* h) { return h; }

KORVELAN_EXPORT int32_t QKMutexTryLockFor(void* h, int64_t milliseconds) {
  return Guard<int32_t>(
      0, [&] { return korvelan::TryLockForMilliseconds(*Mutex(h), milliseconds) ? 1 : 0; });
}

// Only the thread that holds the lock may call this.
KORVELAN_EXPORT void QKMutexUnlock(void* h) { Mutex(h)->unlock(); }

}  // extern "C"
