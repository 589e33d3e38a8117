// The printf-style formatter over UTF-16 text.
//
// Conventions (those of the Windows runtime's wide formatter that the callers were written for):
// - %s and %c take 16-bit text and a 16-bit unit; %S and %C take UTF-8 text and a byte (decoded
//   leniently: invalid bytes become U+FFFD). The prefix h makes any of them narrow, l and w wide.
// - Size prefixes: hh h l ll I I32 I64 z j t L, and w before c C s S only. For integers l and
//   I32 mean 32 bits (long is 32 bits on the target platform), ll I I64 z j t L mean 64 bits; L
//   with a floating conversion reads a long double.
// - Conversions d i o u x X c C s S f F e E g G a A p %. %p writes the pointer as 16 upper-case
//   hexadecimal digits. Floating conversions are correctly rounded (the C library formats each
//   number) and use the decimal point of the current C locale.
// - %n is refused: the call fails and writes nothing through the pointer.
// - Text that does not fit in the room, together with its terminating NUL, makes the call fail;
//   nothing is truncated.
// All functions are stateless and may run on any thread.
#ifndef KORVELAN_PLATFORM_WFORMAT_H_
#define KORVELAN_PLATFORM_WFORMAT_H_

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace korvelan::platform {

// Results of the formatter besides a unit count.
inline constexpr int kWFormatNoRoom = -1;   // more room would let the call succeed
inline constexpr int kWFormatInvalid = -2;  // the format is bad; no room cures it

// One conversion as written behind its percent sign.
struct WFormatSpec {
  enum Flag : uint8_t { kLeft = 1, kPlus = 2, kSpace = 4, kAlternate = 8, kZero = 16 };
  enum class Size : uint8_t { kNone, kHH, kH, kL, kLL, kI, kI32, kI64, kZ, kJ, kT, kBigL, kW };
  uint8_t flags = 0;
  bool widthFromArgument = false;      // '*'
  bool precisionFromArgument = false;  // '.*'
  int32_t width = 0;
  int32_t precision = -1;  // -1: none given
  Size size = Size::kNone;
  char16_t conversion = 0;
};

// Parses the conversion that starts at `p`, the unit behind a percent sign. Returns the unit
// behind the conversion, or null when the conversion is unknown, unfinished (the format ends in
// it), %n, a size prefix that does not fit the conversion, or a width or precision above
// INT32_MAX.
const char16_t* ParseWFormatSpec(const char16_t* p, WFormatSpec* spec) noexcept;

// Formats `format` with the arguments of `args` into `out`, which holds `room` units. Returns
// the number of units written before the terminating NUL (which is always written), or
// kWFormatNoRoom / kWFormatInvalid; after a failure the content of `out` is unspecified. A
// format that fails for lack of room is still checked whole, so that kWFormatInvalid wins.
// `args` is not consumed: the formatter reads a copy.
int VFormatWide(char16_t* out, int32_t room, const char16_t* format, va_list args) noexcept;

// One argument for FormatWideArgs: the field that the conversion asks for is read.
struct WFormatArg {
  int64_t integer = 0;
  double real = 0;
  long double longReal = 0;
  const void* pointer = nullptr;  // text of %s (char16_t) and %S (char); null writes "(null)"
};

// As VFormatWide, with the arguments taken from an array; a format that needs more than
// `count` arguments is kWFormatInvalid.
int FormatWideArgs(char16_t* out, int32_t room, const char16_t* format, const WFormatArg* args,
                   size_t count) noexcept;

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_WFORMAT_H_
