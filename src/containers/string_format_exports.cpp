// The formatting exports of the string object: QKStringPrintf and QKStringVprintf.
#include <cstdarg>

#include "common/c_boundary.h"
#include "containers/pstring.h"
#include "korvelan/export.h"
#include "wrapqk.h"

using korvelan::detail::GuardVoid;

namespace {

using Str = korvelan::detail::Handle<korvelan::PString>;

}  // namespace

extern "C" {

KORVELAN_EXPORT void QKStringPrintf(void* h, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  GuardVoid([&] { Str(h)->Vprintf(format, args); });
  va_end(args);
}

KORVELAN_EXPORT void QKStringVprintf(void* h, const char16_t* format, va_list args) {
  GuardVoid([&] { Str(h)->Vprintf(format, args); });
}

}  // extern "C"
