// How the map exports hand a stored key or value to a caller's buffer.
#ifndef KORVELAN_CONTAINERS_MAP_TEXT_H_
#define KORVELAN_CONTAINERS_MAP_TEXT_H_

#include <algorithm>
#include <cstring>
#include <string_view>

namespace korvelan::detail {

// Writes exactly text.size() + 1 units at `dest`: the units of `text` up to its first NUL unit
// (all of them for a text without one), then NUL units. REQUIRES: room for text.size() + 1 units.
inline void CopyMapText(char16_t* dest, std::u16string_view text) noexcept {
  size_t shown = text.find(u'\0');
  if (shown == std::u16string_view::npos) shown = text.size();
  if (shown != 0) std::memcpy(dest, text.data(), shown * sizeof(char16_t));
  std::fill(dest + shown, dest + text.size() + 1, u'\0');
}

}  // namespace korvelan::detail

#endif  // KORVELAN_CONTAINERS_MAP_TEXT_H_
