#include "platform/wformat.h"

#include <langinfo.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>

#include "platform/utf8.h"

namespace korvelan::platform {
namespace {

using Size = WFormatSpec::Size;

// The output buffer; every write is preceded by a Fits check, which keeps one unit for the NUL.
class Output {
 public:
  Output(char16_t* out, int32_t room) : out_(out), room_(room) {}
  bool Fits(int64_t units) const { return units >= 0 && pos_ + units < room_; }
  void Put(char16_t unit) { out_[pos_++] = unit; }
  void Fill(char16_t unit, int64_t count) {
    for (int64_t i = 0; i < count; ++i) out_[pos_ + i] = unit;
    pos_ += count;
  }
  void Copy(const char16_t* units, size_t count) {
    std::memcpy(out_ + pos_, units, count * sizeof(char16_t));
    pos_ += static_cast<int64_t>(count);
  }
  char16_t* Reserve(size_t count) {
    char16_t* at = out_ + pos_;
    pos_ += static_cast<int64_t>(count);
    return at;
  }
  int Finish() {
    out_[pos_] = 0;
    return static_cast<int>(pos_);
  }

 private:
  char16_t* out_;
  int64_t room_;
  int64_t pos_ = 0;
};

// Reads arguments from a va_list copy.
class VaArgs {
 public:
  explicit VaArgs(va_list args) { va_copy(list_, args); }
  ~VaArgs() { va_end(list_); }
  VaArgs(const VaArgs&) = delete;
  VaArgs& operator=(const VaArgs&) = delete;
  int Int() { return va_arg(list_, int); }
  int64_t Int64() { return va_arg(list_, long long); }
  double Real() { return va_arg(list_, double); }
  long double LongReal() { return va_arg(list_, long double); }
  const void* Pointer() { return va_arg(list_, const void*); }
  bool Exhausted() const { return false; }

 private:
  va_list list_;
};

// Reads arguments from an array; reading past its end marks the call as failed.
class ArrayArgs {
 public:
  ArrayArgs(const WFormatArg* args, size_t count) : args_(args), count_(count) {}
  int Int() { return static_cast<int>(Next().integer); }
  int64_t Int64() { return Next().integer; }
  double Real() { return Next().real; }
  long double LongReal() { return Next().longReal; }
  const void* Pointer() { return Next().pointer; }
  bool Exhausted() const { return exhausted_; }

 private:
  const WFormatArg& Next() {
    static const WFormatArg kNone{};
    if (next_ == count_) {
      exhausted_ = true;
      return kNone;
    }
    return args_[next_++];
  }
  const WFormatArg* args_;
  size_t count_;
  size_t next_ = 0;
  bool exhausted_ = false;
};

bool IsIntegerConversion(char16_t c) {
  return c == u'd' || c == u'i' || c == u'o' || c == u'u' || c == u'x' || c == u'X';
}
bool IsFloatConversion(char16_t c) {
  switch (c) {
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
      return true;
    default:
      return false;
  }
}

// Reads decimal digits into *value; false when the number exceeds INT32_MAX.
const char16_t* ParseNumber(const char16_t* p, int32_t* value) {
  int64_t n = 0;
  while (*p >= u'0' && *p <= u'9') {
    n = n * 10 + (*p - u'0');
    if (n > INT32_MAX) return nullptr;
    ++p;
  }
  *value = static_cast<int32_t>(n);
  return p;
}

bool SizeFits(Size size, char16_t conversion) {
  if (IsIntegerConversion(conversion)) return size != Size::kW;
  switch (conversion) {
    case u'c':
    case u's':
    case u'C':
    case u'S':
      return size == Size::kNone || size == Size::kH || size == Size::kL || size == Size::kW;
    case u'p':
    case u'%':
      return size == Size::kNone;
    default:
      return IsFloatConversion(conversion) &&
             (size == Size::kNone || size == Size::kL || size == Size::kBigL);
  }
}

// Decimal, octal or hexadecimal digits of `value`, written backwards from `end`.
char* Digits(uint64_t value, unsigned base, bool upper, char* end) {
  static const char kLower[] = "0123456789abcdef";
  static const char kUpper[] = "0123456789ABCDEF";
  const char* digits = upper ? kUpper : kLower;
  if (base == 10) {
    static const char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (value >= 100) {
      const unsigned pair = static_cast<unsigned>(value % 100) * 2;
      value /= 100;
      *--end = kPairs[pair + 1];
      *--end = kPairs[pair];
    }
    if (value >= 10) {
      *--end = kPairs[value * 2 + 1];
      *--end = kPairs[value * 2];
    } else {
      *--end = static_cast<char>('0' + value);
    }
    return end;
  }
  const unsigned shift = base == 8 ? 3 : 4;
  do {
    *--end = digits[value & (base - 1)];
    value >>= shift;
  } while (value != 0);
  return end;
}

// Writes `units` units by `write`, with spaces up to the width before them, or after them with
// the '-' flag: the one place where a conversion's text meets the width.
template <class Write>
int WritePadded(Output& out, const WFormatSpec& spec, int64_t units, Write write) {
  const int64_t pad = spec.width > units ? spec.width - units : 0;
  if (!out.Fits(pad + units)) return kWFormatNoRoom;
  if (!(spec.flags & WFormatSpec::kLeft)) out.Fill(u' ', pad);
  write();
  if (spec.flags & WFormatSpec::kLeft) out.Fill(u' ', pad);
  return 0;
}

// Whether the '0' flag fills the width of a number with zeros: not when it is left-aligned.
bool ZeroFlagFills(const WFormatSpec& spec) {
  return (spec.flags & WFormatSpec::kZero) && !(spec.flags & WFormatSpec::kLeft);
}

// Writes a number: its sign or base prefix, `zeros` zeros, then `body` (ASCII). With `zeroFill`
// the width is filled with zeros between the prefix and the body instead of spaces.
int WriteNumber(Output& out, const WFormatSpec& spec, std::string_view prefix,
                std::string_view body, int64_t zeros, bool zeroFill) {
  int64_t length = static_cast<int64_t>(prefix.size() + body.size()) + zeros;
  if (zeroFill && spec.width > length) {
    zeros += spec.width - length;
    length = spec.width;
  }
  return WritePadded(out, spec, length, [&] {
    for (const char c : prefix) out.Put(static_cast<unsigned char>(c));
    out.Fill(u'0', zeros);
    for (const char c : body) out.Put(static_cast<unsigned char>(c));
  });
}

// The argument of an integer conversion, read once at its size and widened to 64 bits:
// sign-extended for d and i, zero-extended for the unsigned conversions.
template <class Args>
uint64_t IntegerArgument(const WFormatSpec& spec, bool isSigned, Args& args) {
  int bits = 64;
  switch (spec.size) {
    case Size::kHH:
      bits = 8;
      break;
    case Size::kH:
      bits = 16;
      break;
    case Size::kNone:
    case Size::kL:
    case Size::kI32:
      bits = 32;
      break;
    default:
      return static_cast<uint64_t>(args.Int64());
  }
  const uint64_t mask = (uint64_t{1} << bits) - 1;
  const uint64_t low = static_cast<uint64_t>(static_cast<unsigned>(args.Int())) & mask;
  const bool signBit = (low >> (bits - 1)) & 1;
  return isSigned && signBit ? low | ~mask : low;
}

template <class Args>
int ConvertInteger(Output& out, const WFormatSpec& spec, Args& args) {
  const char16_t c = spec.conversion;
  const bool isSigned = c == u'd' || c == u'i';
  const uint64_t value = IntegerArgument(spec, isSigned, args);
  const bool negative = isSigned && static_cast<int64_t>(value) < 0;
  const uint64_t magnitude = negative ? 0 - value : value;
  const unsigned base = (c == u'o') ? 8 : (c == u'x' || c == u'X') ? 16 : 10;
  char buffer[24];
  char* end = buffer + sizeof buffer;
  char* begin =
      (spec.precision == 0 && magnitude == 0) ? end : Digits(magnitude, base, c == u'X', end);
  const size_t count = static_cast<size_t>(end - begin);
  const auto digits = static_cast<int64_t>(count);
  int64_t zeros = spec.precision > digits ? spec.precision - digits : 0;
  char prefix[2];
  size_t prefixLength = 0;
  if (isSigned) {
    if (negative) {
      prefix[prefixLength++] = '-';
    } else if (spec.flags & WFormatSpec::kPlus) {
      prefix[prefixLength++] = '+';
    } else if (spec.flags & WFormatSpec::kSpace) {
      prefix[prefixLength++] = ' ';
    }
  } else if (spec.flags & WFormatSpec::kAlternate) {
    if (base == 8 && zeros == 0 && (count == 0 || *begin != '0')) zeros = 1;
    if (base == 16 && magnitude != 0) {
      prefix[prefixLength++] = '0';
      prefix[prefixLength++] = static_cast<char>(c);
    }
  }
  // A precision sets the digits itself: '0' then pads with spaces, as in C.
  const bool zeroFill = ZeroFlagFills(spec) && spec.precision < 0;
  return WriteNumber(out, spec, std::string_view(prefix, prefixLength),
                     std::string_view(begin, count), zeros, zeroFill);
}

constexpr int kNotHandled = 1;

// The common conversions of a double without the C library's format parser: std::to_chars
// rounds correctly as printf does, but knows only the decimal point '.', so it serves only where
// the current locale's point is that one. %a and the alternate forms go to the C library.
int ConvertDoubleFast(Output& out, const WFormatSpec& spec, double value, int32_t precision) {
  const char16_t c = spec.conversion;
  if ((spec.flags & WFormatSpec::kAlternate) || c == u'a' || c == u'A') return kNotHandled;
  const char* point = nl_langinfo(RADIXCHAR);
  if (point[0] != '.' || point[1] != 0) return kNotHandled;
  const std::chars_format format = (c == u'f' || c == u'F')   ? std::chars_format::fixed
                                   : (c == u'e' || c == u'E') ? std::chars_format::scientific
                                                              : std::chars_format::general;
  char buffer[400];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, format, precision < 0 ? 6 : precision);
  if (error != std::errc()) return kNotHandled;  // too long for the buffer
  const char* body = buffer;
  if (c == u'F' || c == u'E' || c == u'G') {
    for (char* p = buffer; p != end; ++p) {
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
  }
  char sign = 0;
  if (*body == '-') {
    sign = '-';
    ++body;
  } else if (spec.flags & WFormatSpec::kPlus) {
    sign = '+';
  } else if (spec.flags & WFormatSpec::kSpace) {
    sign = ' ';
  }
  // inf and nan are padded with spaces.
  const bool zeroFill = ZeroFlagFills(spec) && std::isfinite(value);
  return WriteNumber(out, spec, std::string_view(&sign, sign != 0 ? 1 : 0),
                     std::string_view(body, static_cast<size_t>(end - body)), 0, zeroFill);
}

// One floating conversion, correctly rounded: a double by std::to_chars where it can, anything
// else by the C library.
template <class T>
int ConvertFloat(Output& out, const WFormatSpec& spec, T value) {
  const char16_t c = spec.conversion;
  int32_t precision = spec.precision;
  const bool alternate = spec.flags & WFormatSpec::kAlternate;
  // The text is at least as long as the width, and as the precision where every requested
  // digit is written; failing early keeps a huge request from being formatted in vain.
  int64_t least = spec.width;
  if (c != u'g' && c != u'G') {
    least = std::max<int64_t>(least, precision);
  } else if (alternate) {
    least = std::max<int64_t>(least, precision);
  } else if (precision > 20000) {
    // Beyond the exact digits of any double or long double the text no longer changes.
    precision = 20000;
  }
  if (!out.Fits(least)) return kWFormatNoRoom;
  if constexpr (std::is_same_v<T, double>) {
    const int r = ConvertDoubleFast(out, spec, value, precision);
    if (r != kNotHandled) return r;
  }

  char format[48];
  char* f = format;
  *f++ = '%';
  if (spec.flags & WFormatSpec::kLeft) *f++ = '-';
  if (spec.flags & WFormatSpec::kPlus) *f++ = '+';
  if (spec.flags & WFormatSpec::kSpace) *f++ = ' ';
  if (alternate) *f++ = '#';
  if (spec.flags & WFormatSpec::kZero) *f++ = '0';
  if (spec.width > 0) f += std::snprintf(f, 16, "%d", static_cast<int>(spec.width));
  if (precision >= 0) f += std::snprintf(f, 16, ".%d", static_cast<int>(precision));
  if constexpr (sizeof(T) > sizeof(double)) *f++ = 'L';
  *f++ = static_cast<char>(c);
  *f = 0;

  char local[512];
  int n = std::snprintf(local, sizeof local, format, value);
  if (n < 0) return kWFormatInvalid;
  const char* text = local;
  std::unique_ptr<char[]> big;
  if (static_cast<size_t>(n) >= sizeof local) {
    if (!out.Fits(n)) return kWFormatNoRoom;
    big.reset(new (std::nothrow) char[static_cast<size_t>(n) + 1]);
    if (!big) return kWFormatNoRoom;
    if (std::snprintf(big.get(), static_cast<size_t>(n) + 1, format, value) != n) {
      return kWFormatInvalid;
    }
    text = big.get();
  }
  const size_t units = Utf16Length(text, static_cast<size_t>(n));
  if (!out.Fits(static_cast<int64_t>(units))) return kWFormatNoRoom;
  DecodeUtf8(text, static_cast<size_t>(n), out.Reserve(units));
  return 0;
}

int ConvertWideText(Output& out, const WFormatSpec& spec, const char16_t* text) {
  if (text == nullptr) text = u"(null)";
  size_t length = 0;
  const size_t limit = spec.precision < 0 ? SIZE_MAX : static_cast<size_t>(spec.precision);
  while (length < limit && text[length] != 0) ++length;
  return WritePadded(out, spec, static_cast<int64_t>(length), [&] { out.Copy(text, length); });
}

// Bytes of the UTF-8 text that give at most `limit` units, never reading past its NUL; a
// character whose units would pass the limit is left out whole. The steps are the decoder's
// own, so that each U+FFFD of an ill-formed sequence counts on its own, as in the text without
// a precision.
size_t NarrowPrefix(const char* text, size_t limit, size_t* units) {
  size_t bytes = 0;
  *units = 0;
  while (text[bytes] != 0) {
    // No sequence is longer than four bytes, and none runs on over a NUL.
    const size_t length = Utf8SequenceLength(text + bytes, strnlen(text + bytes, 4));
    const size_t more = Utf16Length(text + bytes, length);
    if (*units + more > limit) break;
    *units += more;
    bytes += length;
  }
  return bytes;
}

int ConvertNarrowText(Output& out, const WFormatSpec& spec, const char* text) {
  if (text == nullptr) text = "(null)";
  size_t bytes, units;
  if (spec.precision < 0) {
    bytes = std::strlen(text);
    units = Utf16Length(text, bytes);
  } else {
    bytes = NarrowPrefix(text, static_cast<size_t>(spec.precision), &units);
  }
  return WritePadded(out, spec, static_cast<int64_t>(units),
                     [&] { DecodeUtf8(text, bytes, out.Reserve(units)); });
}

// Whether a c/s/C/S conversion takes 16-bit text: l and w force wide and h narrow; otherwise
// the lower-case letters are wide.
bool IsWide(const WFormatSpec& spec) {
  if (spec.size == Size::kL || spec.size == Size::kW) return true;
  if (spec.size == Size::kH) return false;
  return spec.conversion == u'c' || spec.conversion == u's';
}

template <class Args>
int Convert(Output& out, WFormatSpec spec, Args& args) {
  if (spec.widthFromArgument) {
    const int w = args.Int();
    if (w < 0) {
      spec.flags |= WFormatSpec::kLeft;
      spec.width = w == INT_MIN ? INT_MAX : -w;
    } else {
      spec.width = w;
    }
  }
  if (spec.precisionFromArgument) {
    const int p = args.Int();
    spec.precision = p < 0 ? -1 : p;
  }
  const char16_t c = spec.conversion;
  if (IsIntegerConversion(c)) return ConvertInteger(out, spec, args);
  switch (c) {
    case u'c':
    case u'C': {
      const int value = args.Int();
      char16_t unit;
      if (IsWide(spec)) {
        unit = static_cast<char16_t>(value);
      } else {
        const auto byte = static_cast<unsigned char>(value);
        unit = byte < 0x80 ? byte : u'\xFFFD';
      }
      return WritePadded(out, spec, 1, [&] { out.Put(unit); });
    }
    case u's':
    case u'S': {
      const void* text = args.Pointer();
      if (IsWide(spec)) return ConvertWideText(out, spec, static_cast<const char16_t*>(text));
      return ConvertNarrowText(out, spec, static_cast<const char*>(text));
    }
    case u'p': {
      const auto value = reinterpret_cast<uintptr_t>(args.Pointer());
      char buffer[16];
      for (int i = 15, shift = 0; i >= 0; --i, shift += 4) {
        buffer[i] = "0123456789ABCDEF"[(value >> shift) & 15];
      }
      WFormatSpec plain = spec;
      plain.flags &= WFormatSpec::kLeft;
      plain.precision = -1;
      return WriteNumber(out, plain, {}, std::string_view(buffer, sizeof buffer), 0, false);
    }
    case u'%':
      if (!out.Fits(1)) return kWFormatNoRoom;
      out.Put(u'%');
      return 0;
    default:
      if (spec.size == Size::kBigL) return ConvertFloat(out, spec, args.LongReal());
      return ConvertFloat(out, spec, args.Real());
  }
}

// After running out of room: the rest of the format decides between "no room" and "invalid".
int NoRoomUnlessInvalid(const char16_t* p) {
  WFormatSpec spec;
  while (*p != 0) {
    if (*p++ != u'%') continue;
    p = ParseWFormatSpec(p, &spec);
    if (p == nullptr) return kWFormatInvalid;
  }
  return kWFormatNoRoom;
}

template <class Args>
int Format(char16_t* buffer, int32_t room, const char16_t* format, Args& args) {
  if (room <= 0) return NoRoomUnlessInvalid(format);
  Output out(buffer, room);
  const char16_t* p = format;
  for (;;) {
    const char16_t* run = p;
    while (*p != 0 && *p != u'%') ++p;
    if (p != run) {
      if (!out.Fits(p - run)) return NoRoomUnlessInvalid(p);
      out.Copy(run, static_cast<size_t>(p - run));
    }
    if (*p == 0) break;
    WFormatSpec spec;
    const char16_t* next = ParseWFormatSpec(p + 1, &spec);
    if (next == nullptr) return kWFormatInvalid;
    const int r = Convert(out, spec, args);
    if (r == kWFormatNoRoom) return NoRoomUnlessInvalid(next);
    if (r != 0) return r;
    p = next;
  }
  if (args.Exhausted()) return kWFormatInvalid;
  return out.Finish();
}

}  // namespace

const char16_t* ParseWFormatSpec(const char16_t* p, WFormatSpec* spec) noexcept {
  *spec = WFormatSpec{};
  for (;; ++p) {
    if (*p == u'-') {
      spec->flags |= WFormatSpec::kLeft;
    } else if (*p == u'+') {
      spec->flags |= WFormatSpec::kPlus;
    } else if (*p == u' ') {
      spec->flags |= WFormatSpec::kSpace;
    } else if (*p == u'#') {
      spec->flags |= WFormatSpec::kAlternate;
    } else if (*p == u'0') {
      spec->flags |= WFormatSpec::kZero;
    } else {
      break;
    }
  }
  if (*p == u'*') {
    spec->widthFromArgument = true;
    ++p;
  } else if (!(p = ParseNumber(p, &spec->width))) {
    return nullptr;
  }
  if (*p == u'.') {
    ++p;
    if (*p == u'*') {
      spec->precisionFromArgument = true;
      ++p;
    } else if (!(p = ParseNumber(p, &spec->precision))) {
      return nullptr;
    }
  }
  switch (*p) {
    case u'h':
      ++p;
      spec->size = *p == u'h' ? (++p, Size::kHH) : Size::kH;
      break;
    case u'l':
      ++p;
      spec->size = *p == u'l' ? (++p, Size::kLL) : Size::kL;
      break;
    case u'I':
      ++p;
      if (p[0] == u'3' && p[1] == u'2') {
        spec->size = Size::kI32;
        p += 2;
      } else if (p[0] == u'6' && p[1] == u'4') {
        spec->size = Size::kI64;
        p += 2;
      } else {
        spec->size = Size::kI;
      }
      break;
    case u'z':
    case u'j':
    case u't':
    case u'L':
    case u'w':
      spec->size = *p == u'z'   ? Size::kZ
                   : *p == u'j' ? Size::kJ
                   : *p == u't' ? Size::kT
                   : *p == u'w' ? Size::kW
                                : Size::kBigL;
      ++p;
      break;
    default:
      break;
  }
  spec->conversion = *p;
  if (*p == 0 || !SizeFits(spec->size, *p)) return nullptr;
  return p + 1;
}

int VFormatWide(char16_t* out, int32_t room, const char16_t* format, va_list args) noexcept {
  VaArgs source(args);
  return Format(out, room, format, source);
}

int FormatWideArgs(char16_t* out, int32_t room, const char16_t* format, const WFormatArg* args,
                   size_t count) noexcept {
  ArrayArgs source(args, count);
  return Format(out, room, format, source);
}

}  // namespace korvelan::platform
