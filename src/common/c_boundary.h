// Helpers for the flat C exports: nothing thrown inside an export reaches its C caller.
#ifndef KORVELAN_COMMON_C_BOUNDARY_H_
#define KORVELAN_COMMON_C_BOUNDARY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace korvelan::detail {

// The all-ones value of an unsigned 64-bit size: the not-found position, and the failure result
// of the calls that return a size or a length.
inline constexpr uint64_t kAllOnes = ~uint64_t{0};

// Runs body(); any exception becomes `failure`, so nothing escapes to a C caller.
template <class R, class F>
R Guard(R failure, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    return failure;
  }
}

// For exports without a result.
template <class F>
void GuardVoid(F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
  }
}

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
