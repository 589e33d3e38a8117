// How the map exports hand a stored key or value to a caller's buffer.
#ifndef KORVELAN_CONTAINERS_MAP_TEXT_H_
#define KORVELAN_CONTAINERS_MAP_TEXT_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace korvelan::detail {

// The index of the first NUL unit among the `n` units at `p`, or `n`. Tests four units at a time
// (the any-zero-lane test of a 64-bit word), then finds the unit.
inline size_t FirstNulUnit(const char16_t* p, size_t n) noexcept {
  constexpr uint64_t kLow = 0x0001000100010001ULL;
  constexpr uint64_t kHigh = 0x8000800080008000ULL;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    if (((word - kLow) & ~word & kHigh) != 0) break;
  }
  for (; i < n; ++i)
    if (p[i] == 0) return i;
  return n;
}

// Writes exactly text.size() + 1 units at `dest`: the units of `text` up to its first NUL unit
// (all of them for a text without one), then NUL units. REQUIRES: room for text.size() + 1 units.
inline void CopyMapText(char16_t* dest, const std::u16string& text) noexcept {
  std::memcpy(dest, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  // A text holds a NUL unit only when a pair callback wrote one; rare, so checked afterwards.
  size_t shown = FirstNulUnit(text.data(), text.size());
  if (shown != text.size()) std::fill(dest + shown, dest + text.size(), u'\0');
}

}  // namespace korvelan::detail

#endif  // KORVELAN_CONTAINERS_MAP_TEXT_H_
