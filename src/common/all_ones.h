// The one "not found" and "failed" value of the sizes and positions that both libraries hand out.
#ifndef KORVELAN_COMMON_ALL_ONES_H_
#define KORVELAN_COMMON_ALL_ONES_H_

#include <cstdint>

namespace korvelan::detail {

// The all-ones value of an unsigned 64-bit size: the not-found position, and the failure result
// of the calls that return a size or a length.
inline constexpr uint64_t kAllOnes = ~uint64_t{0};

}  // namespace korvelan::detail

#endif  // KORVELAN_COMMON_ALL_ONES_H_
