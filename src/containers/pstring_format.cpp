// PString::Vprintf and the format rewrite it runs first.
#include "containers/pstring_format.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "containers/pstring.h"
#include "platform/wformat.h"

namespace korvelan {
namespace {

bool IsFlagWidthOrPrecision(char16_t c) {
  return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'*' || c == u'.' ||
         c == u'#' || c == u' ';
}

bool IsIntegerConversion(char16_t c) {
  return c == u'd' || c == u'o' || c == u'u' || c == u'x' || c == u'X' || c == u'i';
}

// Units that live on the stack while they are few, which spares the usual short format and
// its text two heap allocations.
class UnitBuffer {
 public:
  static constexpr size_t kInline = 256;
  void Reserve(size_t units) {
    if (units <= kInline) {
      data_ = inline_;
    } else {
      heap_.reset();  // the previous attempt's buffer goes first
      heap_.reset(new char16_t[units]);
      data_ = heap_.get();
    }
  }
  char16_t* data() { return data_; }

 private:
  char16_t inline_[kInline];
  std::unique_ptr<char16_t[]> heap_;
  char16_t* data_ = inline_;
};

}  // namespace

size_t RewriteFormat64Capacity(const char16_t* format) noexcept {
  size_t units = 1;
  for (; *format != 0; ++format) units += *format == u'%' ? 4 : 1;
  return units;
}

void RewriteFormat64(char16_t* destination, const char16_t* format) noexcept {
  char16_t* d = destination;
  const char16_t* f = format;
  while (*f != 0) {
    const char16_t c = *f++;
    *d++ = c;
    if (c != u'%') continue;
    while (IsFlagWidthOrPrecision(*f)) *d++ = *f++;
    const bool skippedL = *f == u'l';
    if (skippedL) ++f;
    if (IsIntegerConversion(*f)) {
      *d++ = u'I';
      *d++ = u'6';
      *d++ = u'4';
      *d++ = *f++;
      continue;
    }
    if (skippedL) *d++ = u'l';
    if (*f != 0) *d++ = *f++;  // the unit that ends the conversion, copied as it is
  }
  *d = 0;
}

void PString::Vprintf(const char16_t* format, va_list args) {
  UnitBuffer rewritten;
  rewritten.Reserve(RewriteFormat64Capacity(format));
  RewriteFormat64(rewritten.data(), format);
  const size_t rewrittenLength = std::char_traits<char16_t>::length(rewritten.data());

  // The room is a signed 32-bit count: a text that needs more is given up, value unchanged.
  constexpr int64_t kMaxRoom = INT32_MAX;
  int64_t room = std::max<int64_t>(
      1, static_cast<int64_t>(std::min<size_t>(value.size() + 2 * rewrittenLength, kMaxRoom)));
  UnitBuffer output;
  for (;;) {
    output.Reserve(static_cast<size_t>(room));
    const int r =
        platform::VFormatWide(output.data(), static_cast<int32_t>(room), rewritten.data(), args);
    if (r == platform::kWFormatInvalid) return;  // more room would not help
    if (r >= 0 && r < room) break;
    if (room == kMaxRoom) return;
    // A negative result doubles the room; a result at or above the room would make it r + 1.
    const int64_t result = r < 0 ? -1 : r;
    const int64_t growth = result - room + 1;
    room = std::min(kMaxRoom, room + (growth < 0 ? -growth : growth));
  }
  // Only now is the value replaced: an argument may have pointed into it.
  value.assign(output.data());
}

}  // namespace korvelan
