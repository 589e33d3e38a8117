// Test helper: an owned QKString handle, as a C caller holds one.
#ifndef KORVELAN_TESTS_SUPPORT_QK_STRING_H_
#define KORVELAN_TESTS_SUPPORT_QK_STRING_H_

#include <memory>
#include <string_view>

#include "wrapqk.h"

namespace korvelan::testing {

struct QKStringFree {
  void operator()(void* h) const { QKStringDelete(h); }
};
using QKStringHandle = std::unique_ptr<void, QKStringFree>;

// A new string object holding all units of `value`, NUL units included.
inline QKStringHandle MakeQKString(std::u16string_view value) {
  QKStringHandle h(QKStringCreate());
  QKStringNSet(h.get(), value.data(), value.size());
  return h;
}

}  // namespace korvelan::testing

#endif  // KORVELAN_TESTS_SUPPORT_QK_STRING_H_
