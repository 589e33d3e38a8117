/*
 * Checks number-to-text and text-to-number conversion against tables of cases, with a trace naming
 * the row that failed. Writing is compared as UTF-16 text, through the returning, the appending
 * and the buffer-filling calls. Reading is checked by its DecimalRead result and by the output
 * variable, which each test presets to a marker so that a refused read can be seen to leave it
 * alone. The two reading tests differ in the overflow mode: one refuses what does not fit, the
 * other keeps the low bits.
 */
#include "platform/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace korvelan::platform {
namespace {

// Running up to U+2FFF takes in characters that Unicode counts as spaces, such as U+00A0, U+2003
// and U+2028; they must not be blanks here.
TEST(Decimal, BlanksAreTheCLocalesSpaces) {
  for (char32_t c = 0; c < 0x3000; ++c) {
    const bool blank =
        c == U' ' || c == U'\t' || c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r';
    EXPECT_EQ(IsBlank(c), blank) << static_cast<uint32_t>(c);
  }
}

TEST(Decimal, WritesEveryWidthAndSign) {
  struct Case {
    int64_t value;
    std::u16string_view text;
  } cases[] = {
      {0, u"0"},
      {7, u"7"},
      {-1, u"-1"},
      {1234567890, u"1234567890"},
      {std::numeric_limits<int64_t>::max(), u"9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), u"-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(DecimalText(c.value), c.text);
    // The text already there shows that AppendDecimal adds to the string instead of replacing it.
    std::u16string out = u"x=";
    AppendDecimal(out, c.value);
    EXPECT_EQ(out, u"x=" + std::u16string(c.text));
  }
  EXPECT_EQ(DecimalText(std::numeric_limits<uint64_t>::max()), u"18446744073709551615");
  EXPECT_EQ(DecimalText(uint32_t{4294967295u}), u"4294967295");
  // The lowest int64_t needs a minus and 19 digits, 20 units in all, as many as the largest
  // uint64_t. It must fill the array to the last unit, so there is no room for a terminator and
  // the length comes from the return value.
  char16_t room[kMaxDecimalUnits];
  EXPECT_EQ(WriteDecimal(room, std::numeric_limits<int64_t>::min()), kMaxDecimalUnits);
}

// Blanks are skipped, then one sign is taken, then digits up to the first other character; the
// rest is ignored, so "12 34" reads as 12. Without a digit right after the sign there is no
// number, as in "- 1".
TEST(Decimal, ReadsAsStrtollReadsBaseTen) {
  struct Case {
    std::u16string_view text;
    DecimalRead refused;  // the result with DecimalOverflow::kRefuse
    int64_t value;        // on kOk
  } cases[] = {
      {u"42", DecimalRead::kOk, 42},
      {u" \t\n\v\f\r-17xyz", DecimalRead::kOk, -17},
      {u"+8", DecimalRead::kOk, 8},
      {u"007", DecimalRead::kOk, 7},
      {u"12 34", DecimalRead::kOk, 12},
      {u"9223372036854775807", DecimalRead::kOk, std::numeric_limits<int64_t>::max()},
      {u"-9223372036854775808", DecimalRead::kOk, std::numeric_limits<int64_t>::min()},
      {u"9223372036854775808", DecimalRead::kOutOfRange, 0},
      {u"-9223372036854775809", DecimalRead::kOutOfRange, 0},
      {u"99999999999999999999999", DecimalRead::kOutOfRange, 0},
      {u"", DecimalRead::kNoDigits, 0},
      {u"   ", DecimalRead::kNoDigits, 0},
      {u"-", DecimalRead::kNoDigits, 0},
      {u"+-1", DecimalRead::kNoDigits, 0},
      {u"- 1", DecimalRead::kNoDigits, 0},
      {u"x1", DecimalRead::kNoDigits, 0},
      {u"\u00a01", DecimalRead::kNoDigits, 0},  // no C-locale blank
      {u"\uff11", DecimalRead::kNoDigits, 0},   // a full-width digit is none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    // No row expects -99, so finding it afterwards proves that a failed read wrote nothing.
    int64_t value = -99;
    EXPECT_EQ(ReadDecimal(c.text, value, DecimalOverflow::kRefuse), c.refused);
    EXPECT_EQ(value, c.refused == DecimalRead::kOk ? c.value : -99);
    // The same digits in single bytes read the same.
    if (c.text.find_first_of(u"\u00a0\uff11") == std::u16string_view::npos) {
      // Cutting each unit to one byte is lossless only for the ASCII rows; U+FF11 would turn into
      // the byte 0x11 and test something else.
      const std::string bytes(c.text.begin(), c.text.end());
      int64_t narrow = -99;
      EXPECT_EQ(ReadDecimal(bytes, narrow, DecimalOverflow::kRefuse), c.refused);
      EXPECT_EQ(narrow, value);
    }
  }
}

// The value is reduced modulo 2^32 and then taken as signed: 99999999999 less 23 times 4294967296
// is 1215752191, and 2147483648 becomes the lowest int32_t.
TEST(Decimal, WrappingKeepsTheLowBits) {
  struct Case {
    std::u16string_view text;
    int32_t wrapped;
    DecimalRead refused;
  } cases[] = {
      {u"2147483647", 2147483647, DecimalRead::kOk},
      {u"-2147483648", std::numeric_limits<int32_t>::min(), DecimalRead::kOk},
      {u"2147483648", std::numeric_limits<int32_t>::min(), DecimalRead::kOutOfRange},
      {u"4294967295", -1, DecimalRead::kOutOfRange},
      {u"4294967296", 0, DecimalRead::kOutOfRange},
      {u"-4294967297", -1, DecimalRead::kOutOfRange},
      {u"99999999999", 1215752191, DecimalRead::kOutOfRange},  // modulo 2^32
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    int32_t value = 5;
    // Wrapping reports kOk even for a value that did not fit, so the result does not tell a caller
    // that bits were lost.
    EXPECT_EQ(ReadDecimal(c.text, value, DecimalOverflow::kWrap), DecimalRead::kOk);
    EXPECT_EQ(value, c.wrapped);
    int32_t refused = 5;
    EXPECT_EQ(ReadDecimal(c.text, refused, DecimalOverflow::kRefuse), c.refused);
  }
  // The wrapping mode forgives only overflow: text without digits is still reported and leaves the
  // variable as it was.
  int32_t untouched = 5;
  EXPECT_EQ(ReadDecimal(std::u16string_view(u"+"), untouched, DecimalOverflow::kWrap),
            DecimalRead::kNoDigits);
  EXPECT_EQ(untouched, 5);
}

}  // namespace
}  // namespace korvelan::platform
