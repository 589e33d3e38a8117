// Helpers for the flat C exports: nothing thrown inside an export reaches its C caller.
#ifndef KORVELAN_COMMON_C_BOUNDARY_H_
#define KORVELAN_COMMON_C_BOUNDARY_H_

#include <utility>

namespace korvelan::detail {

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

}  // namespace korvelan::detail

#endif  // KORVELAN_COMMON_C_BOUNDARY_H_
