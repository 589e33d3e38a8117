// Drives the 16-bit formatter with arbitrary formats: the conversion parser, the 64-bit rewrite
// of PString::Vprintf, the engine with argument values taken from the input (texts point at
// buffers of this target or are null), and QKStringPrintf with formats that consume no
// argument.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "containers/pstring_format.h"
#include "platform/wformat.h"
#include "wrapqk.h"

namespace {

using korvelan::platform::WFormatArg;
using korvelan::platform::WFormatSpec;

// NUL-terminated both as UTF-8 bytes and as 16-bit units.
alignas(2) const char kText[] = "ab\xC3\xA9\xF0\x9F\x98\x80z\0\0";

template <class T>
T Take(const uint8_t*& data, size_t& size) {
  T value{};
  const size_t n = size < sizeof(T) ? size : sizeof(T);
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t formatBytes = std::min<size_t>(size, 2 + data[0] % 128 * 2);
  const int32_t room = static_cast<int32_t>(data[1]) * 4;
  std::u16string format(formatBytes / 2 - 1, u'\0');
  std::memcpy(format.data(), data + 2, format.size() * 2);
  format.resize(std::char_traits<char16_t>::length(format.c_str()));
  data += formatBytes;
  size -= formatBytes;

  // The parser: every conversion either parses or is refused; it never reads past the NUL.
  bool consumesArguments = false;
  for (const char16_t* p = format.c_str(); *p != 0;) {
    if (*p++ != u'%') continue;
    WFormatSpec spec;
    const char16_t* next = korvelan::platform::ParseWFormatSpec(p, &spec);
    if (next == nullptr) break;
    if (next <= p || next > format.c_str() + format.size()) std::abort();
    if (spec.conversion != u'%' || spec.widthFromArgument || spec.precisionFromArgument) {
      consumesArguments = true;
    }
    p = next;
  }

  // The rewrite stays within its capacity.
  const size_t capacity = korvelan::RewriteFormat64Capacity(format.c_str());
  std::vector<char16_t> rewritten(capacity + 8, u'\xCCCC');
  korvelan::RewriteFormat64(rewritten.data(), format.c_str());
  const size_t length = std::char_traits<char16_t>::length(rewritten.data());
  if (length >= capacity || rewritten[capacity] != u'\xCCCC') std::abort();

  // The engine, with values from the rest of the input.
  std::vector<WFormatArg> args(12);
  for (WFormatArg& a : args) {
    a.integer = Take<int64_t>(data, size);
    a.real = Take<double>(data, size);
    a.longReal = static_cast<long double>(Take<double>(data, size));
    a.pointer = (a.integer & 1) ? kText : nullptr;
  }
  std::vector<char16_t> out(room > 0 ? static_cast<size_t>(room) : 1);
  const int r = korvelan::platform::FormatWideArgs(out.data(), room, rewritten.data(), args.data(),
                                                   args.size());
  if (r >= room || (r >= 0 && out[static_cast<size_t>(r)] != 0)) std::abort();
  if (r < 0 && r != korvelan::platform::kWFormatNoRoom &&
      r != korvelan::platform::kWFormatInvalid) {
    std::abort();
  }

  // The whole export, when the format reads no argument.
  if (!consumesArguments) {
    void* h = QKStringCreate();
    QKStringSet(h, u"before");
    QKStringPrintf(h, format.c_str());
    QKStringDelete(h);
  }
  return 0;
}
