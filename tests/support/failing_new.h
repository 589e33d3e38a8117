// Test helper: allocation failure on demand. Replaces the global operator new, so a test
// executable includes it from exactly one of its files.
//
// While `gCountdown` is not negative, the allocation that finds it at 0 fails: a plain one
// throws std::bad_alloc and sets `gTripped`; a nothrow one, whose caller goes on without the
// memory (as a sort does without its buffer), returns null and sets `gWentWithout`.
#ifndef KORVELAN_TESTS_SUPPORT_FAILING_NEW_H_
#define KORVELAN_TESTS_SUPPORT_FAILING_NEW_H_

#include <cstddef>
#include <cstdlib>
#include <new>

namespace korvelan::testing {
inline long gCountdown = -1;
inline bool gTripped = false;
inline bool gWentWithout = false;
}  // namespace korvelan::testing

void* operator new(size_t size) {
  using korvelan::testing::gCountdown;
  if (gCountdown >= 0 && gCountdown-- == 0) {
    korvelan::testing::gTripped = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Replaced as well: a sanitizer runtime serves new[] itself instead of passing it to new.
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  using korvelan::testing::gCountdown;
  if (gCountdown >= 0 && gCountdown-- == 0) {
    korvelan::testing::gWentWithout = true;
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// The replaced new takes its memory from malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

#endif  // KORVELAN_TESTS_SUPPORT_FAILING_NEW_H_
