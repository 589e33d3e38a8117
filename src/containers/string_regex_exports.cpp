// The regular-expression exports of the string object.
#include <cstdint>

#include "common/c_boundary.h"
#include "containers/pstring.h"
#include "korvelan/export.h"
#include "wrapqk.h"

using korvelan::detail::Guard;

namespace {

using Str = korvelan::detail::Handle<korvelan::PString>;

}  // namespace

extern "C" {

// A failure inside the guard gives the same 0 as a pattern that does not match, so the caller
// cannot tell the two apart.
KORVELAN_EXPORT int32_t QKStringRegexMatch(void* h, const char16_t* pattern) {
  return Guard<int32_t>(0, [&] { return Str(h)->RegexMatch(pattern) ? 1 : 0; });
}

KORVELAN_EXPORT int32_t QKStringRegexSearchStart(void* h, const char16_t* pattern) {
  return Guard<int32_t>(0, [&] { return Str(h)->RegexSearchStart(pattern) ? 1 : 0; });
}

// The fallback is -1 here, not 0 as in the two calls above. `dst` comes without a length, so its
// size is the caller's responsibility.
KORVELAN_EXPORT int64_t QKStringRegexSearchNext(void* h, char16_t* dst) {
  return Guard<int64_t>(-1, [&] { return Str(h)->RegexSearchNext(dst); });
}

}  // extern "C"
