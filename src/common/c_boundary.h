// Helpers for the flat C exports: nothing thrown inside an export reaches its C caller.
//
// The rules the *_exports.cpp files follow:
// - An export converts its arguments, calls one operation and converts the result back.
// - Guard only bodies that can throw: those that allocate, or that call through an interface
//   whose implementations may. A lookup, a size or a comparison calls straight through, so the
//   cheap calls stay cheap and a guard marks where a failure can arise.
// - A handle is the object's own address; Handle is the one cast between the two.
// - A family whose exports accept a null handle says so with Handle::Guard; elsewhere a null
//   handle is the caller's fault, except in Delete, which accepts it as delete does.
#ifndef KORVELAN_COMMON_C_BOUNDARY_H_
#define KORVELAN_COMMON_C_BOUNDARY_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "common/all_ones.h"

namespace korvelan::detail {

// The low 32 bits of a 64-bit argument as the 32-bit type `To`, for the calls that use only
// those bits (two's complement: a signed result keeps the bits, not the value).
template <class To>
constexpr To Low32(uint64_t value) noexcept {
  static_assert(sizeof(To) == 4);
  return static_cast<To>(static_cast<uint32_t>(value));
}

// Runs body(); any exception becomes `failure`, so nothing escapes to a C caller.
template <class R, class F>
R Guard(R failure, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    return failure;
  }
}

// Runs body() and tells whether it completed without throwing.
template <class F>
bool Succeeds(F&& body) noexcept {
  try {
    std::forward<F>(body)();
    return true;
  } catch (...) {
    return false;
  }
}

// For exports without a result.
template <class F>
void GuardVoid(F&& body) noexcept {
  Succeeds(std::forward<F>(body));
}

// The object of type T behind a C handle, which is the object's own address: the one cast
// between the two. A file names the type of its handles once (`using Map = Handle<NumMap>;`) and
// writes `Map(h)->Insert(...)`, `Map::New()` and `Map::Delete(h)`.
template <class T>
class Handle {
 public:
  explicit Handle(void* h) noexcept : object_(static_cast<T*>(h)) {}
  T* operator->() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }

  // A new T made from args, as a handle the caller owns; null when making it throws.
  template <class... Args>
  static void* New(Args&&... args) noexcept {
    return detail::Guard<void*>(nullptr, [&] { return new T(std::forward<Args>(args)...); });
  }

  // Destroys the object behind h; a null handle does nothing.
  static void Delete(void* h) noexcept { delete static_cast<T*>(h); }

  // For a family whose exports accept a null handle: runs body(object) on the object behind h.
  // A null handle gives `failure` without running body, as an exception does.
  template <class R, class F>
  static R Guard(void* h, R failure, F&& body) noexcept {
    if (h == nullptr) return failure;
    return detail::Guard<R>(failure, [&] { return std::forward<F>(body)(*Handle(h)); });
  }

  // Guard for exports without a result.
  template <class F>
  static void GuardVoid(void* h, F&& body) noexcept {
    if (h != nullptr) detail::GuardVoid([&] { std::forward<F>(body)(*Handle(h)); });
  }

 private:
  T* object_;
};

// A process-wide object that the first call needing it makes with T's default constructor.
// Simultaneous first calls make it exactly once: the others wait for that making and then use
// the same object. A making that throws leaves the slot empty, and the next call tries again.
// Only the making is guarded; the object itself is not locked. Constant-initialised, so it is
// usable from the first export called; the object goes when the library is unloaded.
template <class T>
class LazyGlobal {
 public:
  constexpr LazyGlobal() noexcept = default;
  LazyGlobal(const LazyGlobal&) = delete;
  LazyGlobal& operator=(const LazyGlobal&) = delete;

  // The object, made now when there is none; passes on what its making throws.
  T& Get() {
    if (T* made = current_.load(std::memory_order_acquire)) return *made;
    std::lock_guard<std::mutex> lock(making_);
    if (!owner_) {
      owner_ = std::make_unique<T>();
      current_.store(owner_.get(), std::memory_order_release);
    }
    return *owner_;
  }

  // The object, or null when none has been made; makes nothing.
  T* Peek() const noexcept { return current_.load(std::memory_order_acquire); }

  // Destroys the object; the next Get makes a new one. Runs while no other thread uses it.
  void Reset() noexcept {
    std::lock_guard<std::mutex> lock(making_);
    current_.store(nullptr, std::memory_order_release);
    owner_.reset();
  }

 private:
  std::mutex making_;
  std::unique_ptr<T> owner_;
  std::atomic<T*> current_{nullptr};
};

// The text of a C argument: a null text counts as the empty text.
inline std::u16string TextArg(const char16_t* text) {
  return text != nullptr ? std::u16string(text) : std::u16string();
}

// Copies text into the caller's buffer of n units as a fixed-size field: exactly n units are
// written (the text's units, then zero units), and unit n - 1 is then zero, so the buffer always
// ends with a NUL and a longer text is cut to n - 1 units. A null buffer or n = 0 receives
// nothing. Returns the number of text units copied.
inline uint64_t CopyToBufferPadded(std::u16string_view text, char16_t* buf, uint64_t n) noexcept {
  if (buf == nullptr || n == 0) return 0;
  const uint64_t copied = text.size() < n - 1 ? text.size() : n - 1;
  std::char_traits<char16_t>::copy(buf, text.data(), copied);
  std::char_traits<char16_t>::assign(buf + copied, n - copied, u'\0');
  return copied;
}

// Copies text into the caller's buffer of n units: at most n - 1 units of text, then a NUL;
// units after the NUL are left as they were. A null buffer or n = 0 receives nothing. Returns the
// number of text units copied.
inline uint64_t CopyToBuffer(std::u16string_view text, char16_t* buf, uint64_t n) noexcept {
  if (buf == nullptr || n == 0) return 0;
  const uint64_t copied = text.size() < n - 1 ? text.size() : n - 1;
  std::char_traits<char16_t>::copy(buf, text.data(), copied);
  buf[copied] = u'\0';
  return copied;
}

}  // namespace korvelan::detail

#endif  // KORVELAN_COMMON_C_BOUNDARY_H_
