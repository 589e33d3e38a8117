// Decimal numbers in text, once for every module: the C library's blank set, writing an integer
// in decimal as UTF-16, and reading one the way strtoll and wcstol read base 10.
//
// Stateless; any thread.
#ifndef KORVELAN_PLATFORM_DECIMAL_H_
#define KORVELAN_PLATFORM_DECIMAL_H_

#include <charconv>
#include <concepts>
#include <cstddef>
#include <limits>
#include <string>
#include <type_traits>

namespace korvelan::platform {

// The blanks of the "C" locale's isspace: space, tab, line feed, vertical tab, form feed and
// carriage return.
constexpr bool IsBlank(char32_t c) noexcept { return c == U' ' || (c >= U'\t' && c <= U'\r'); }

// Most units a decimal 64-bit number takes: "-9223372036854775808" and "18446744073709551615".
inline constexpr size_t kMaxDecimalUnits = 20;

// Writes `value` in decimal, a minus sign first for a negative one, at `out`; returns the
// number of units written. REQUIRES: room for kMaxDecimalUnits units.
template <std::integral Int>
size_t WriteDecimal(char16_t* out, Int value) noexcept {
  char digits[kMaxDecimalUnits];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const size_t count = static_cast<size_t>(end - digits);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<char16_t>(digits[i]);
  return count;
}

// Appends `value` in decimal to `out`.
template <std::integral Int>
void AppendDecimal(std::u16string& out, Int value) {
  char16_t units[kMaxDecimalUnits];
  out.append(units, WriteDecimal(units, value));
}

// `value` in decimal.
template <std::integral Int>
std::u16string DecimalText(Int value) {
  std::u16string text;
  AppendDecimal(text, value);
  return text;
}

// What a reader does with a number beyond the range of its type.
enum class DecimalOverflow {
  kRefuse,  // the read fails with kOutOfRange (strtoll and wcstol with their range test)
  kWrap,    // the number is taken modulo 2^bits (the profile functions' integer read)
};

enum class DecimalRead { kOk, kNoDigits, kOutOfRange };

// Reads a decimal number at the start of `text` as strtoll reads base 10: blanks skipped, an
// optional sign, then digits up to the first unit that is none; whatever follows is ignored.
// `text` is any sequence of code units (char, char16_t) with size() and operator[]. On kOk the
// number is in `value`; otherwise `value` is unchanged.
template <std::signed_integral Int, class Units>
DecimalRead ReadDecimal(const Units& text, Int& value, DecimalOverflow overflow) {
  using Unsigned = std::make_unsigned_t<Int>;
  const auto unit = [&text](size_t i) {
    using Unit = std::remove_cvref_t<decltype(text[i])>;
    return static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(text[i]));
  };
  const auto isDigit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  const size_t size = text.size();
  size_t i = 0;
  while (i < size && IsBlank(unit(i))) ++i;
  bool negative = false;
  if (i < size && (unit(i) == U'+' || unit(i) == U'-')) negative = unit(i++) == U'-';
  if (i >= size || !isDigit(unit(i))) return DecimalRead::kNoDigits;
  // The magnitude, unsigned, so that the most negative number has one too.
  const Unsigned limit =
      static_cast<Unsigned>(std::numeric_limits<Int>::max()) + (negative ? 1 : 0);
  Unsigned magnitude = 0;
  bool outOfRange = false;
  for (; i < size && isDigit(unit(i)); ++i) {
    const Unsigned digit = static_cast<Unsigned>(unit(i) - U'0');
    if (overflow == DecimalOverflow::kRefuse && magnitude > (limit - digit) / 10) outOfRange = true;
    magnitude = static_cast<Unsigned>(magnitude * 10 + digit);
  }
  if (outOfRange) return DecimalRead::kOutOfRange;
  value = static_cast<Int>(negative ? static_cast<Unsigned>(0 - magnitude) : magnitude);
  return DecimalRead::kOk;
}

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_DECIMAL_H_
