#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace korvelan::platform {
namespace {

struct Case {
  const char* name;
  std::u16string utf16;
  std::string utf8;
};

// Pairs that convert into each other exactly, in both directions.
const Case kRoundTrips[] = {
    {"empty", u"", ""},
    {"ascii", u"hello, world 0123456789", "hello, world 0123456789"},
    {"inner zero", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    {"two bytes", u"\u00e9", "\xC3\xA9"},
    {"three bytes", u"\u05e9\u05dc\u05d5\u05dd", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
    {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"mixed past the ascii fast path", u"abcdefgh\u00e9ijklmnop\U0001F600q",
     "abcdefgh\xC3\xA9ijklmnop\xF0\x9F\x98\x80q"},
    {"largest", u"\uFFFF\U0010FFFF", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
};

TEST(Utf8, RoundTripsBothWays) {
  for (const Case& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    // Lengths count units of the target encoding: U+1F600 is 4 bytes in UTF-8 and 2 units in
    // UTF-16.
    EXPECT_EQ(Utf8Length(c.utf16.data(), c.utf16.size()), c.utf8.size());
    EXPECT_EQ(Utf16Length(c.utf8.data(), c.utf8.size()), c.utf16.size());
  }
}

TEST(Utf8, LoneSurrogatesBecomeReplacement) {
  EXPECT_EQ(Utf16ToUtf8(u"\xD800"), "\xEF\xBF\xBD");
  // The literals are split where a hex escape would swallow the next letter.
  // clang-format off
  EXPECT_EQ(Utf16ToUtf8(u"a\xDC00" u"b"), "a\xEF\xBF\xBD" "b");
  // clang-format on
  EXPECT_EQ(Utf16ToUtf8(u"\xD800\xD800\xDC00"), "\xEF\xBF\xBD\xF0\x90\x80\x80");
}

TEST(Utf8, IllFormedBytesBecomeReplacement) {
  // A truncated but valid beginning such as E2 82 gives one replacement, while in E0 80 80 no byte
  // continues a valid sequence and each gives its own.
  const struct {
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      // The literals are split where a hex escape would swallow the next letter.
      // clang-format off
      {"\xFF", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong lead
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},  // overlong three-byte
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE2\x82", u"\uFFFD"},                 // truncated: one maximal subpart
      {"\xE2\x82" "a", u"\uFFFD" u"a"},
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\x80" "abcdefghij", u"\uFFFD" u"abcdefghij"},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.expected);
    EXPECT_EQ(Utf16Length(c.bytes.data(), c.bytes.size()), c.expected.size());
  }
}

}  // namespace
}  // namespace korvelan::platform
