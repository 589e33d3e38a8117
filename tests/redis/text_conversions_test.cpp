// The UTF-8 conversions, base64 and the number readers of the Redis client.
#include "redis/text_conversions.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/utf8.h"

namespace korvelan::redis {
namespace {

// Each pair is checked in both directions. U+1F600 is a surrogate pair on the wide side and four
// bytes in UTF-8, so the two lengths differ. The last case has a NUL in the middle, and both of
// its strings need the explicit length 3, because a plain literal would end at the NUL.
TEST(Utf8, ConvertsBothWaysExactly) {
  struct Case {
    std::u16string wide;
    std::string bytes;
  } cases[] = {
      {u"", ""},
      {u"plain", "plain"},
      {u"\u00e9", "\xc3\xa9"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {u"\u05e9\u05dc\u05d5\u05dd", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(toUtf8(c.wide), c.bytes);
    EXPECT_EQ(fromUtf8(c.bytes), c.wide);
  }
}

// A lone high surrogate, a lone low one, a byte that no UTF-8 text contains and a sequence cut off
// at the end each give exactly one U+FFFD (EF BF BD in UTF-8), and the text around them is kept.
TEST(Utf8, InvalidInputBecomesTheReplacementCharacter) {
  EXPECT_EQ(toUtf8(std::u16string(1, char16_t(0xD83D))), "\xef\xbf\xbd");
  // The expected literal is split before the b because b is a hex digit and would otherwise be
  // read as part of the \xbd escape.
  EXPECT_EQ(toUtf8(u"a" + std::u16string(1, char16_t(0xDE00)) + u"b"),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(fromUtf8("\xff"), u"\ufffd");
  EXPECT_EQ(fromUtf8("x\xc3"), u"x\ufffd");
}

// fromUtf8 sizes valid input by a shortcut and falls back at the first ill-formed sequence;
// every mix of valid and ill-formed pieces must give what the exact two-pass conversion gives.
TEST(Utf8, ValidAndIllFormedPiecesConvertAsTheExactConversion) {
  // Besides valid characters of one to four bytes, the pieces hold stray and truncated bytes, an
  // encoded surrogate (ED A0 80), a value above U+10FFFF (F4 90 80 80) and an overlong form (C0
  // AF). Neighbours can also complete each other: C3 followed by 80 is a valid U+00C0.
  const std::string pieces[] = {"a",
                                "abcdefgh",
                                "\xc3\xa9",
                                "\xd7\xa9",
                                "\xe2\x82\xac",
                                "\xf0\x9f\x98\x80",
                                "\xff",
                                "\x80",
                                "\xc3",
                                "\xe2\x82",
                                "\xf0\x9f",
                                "\xed\xa0\x80",
                                "\xf4\x90\x80\x80",
                                "\xf5",
                                "\xc0\xaf",
                                std::string(1, '\0')};
  // The reference result: the first pass counts the UTF-16 units, the second decodes into a buffer
  // of just that size.
  auto exact = [](const std::string& bytes) {
    std::u16string out(platform::Utf16Length(bytes.data(), bytes.size()), u'\0');
    platform::DecodeUtf8(bytes.data(), bytes.size(), out.data());
    return out;
  };
  for (const auto& a : pieces) {
    for (const auto& b : pieces) {
      for (const auto& c : pieces) {
        // The 16 pieces give 4096 mixes. Valid multi-byte text on both sides means that an error
        // comes after a good start and that decoding must find its way back afterwards.
        const std::string bytes = "\xd7\xa9\xd7\x9c" + a + b + c + "\xf0\x9f\x98\x80";
        ASSERT_EQ(fromUtf8(bytes), exact(bytes)) << ::testing::PrintToString(bytes);
      }
    }
  }
}

// Lengths 0 to 6 cover each remainder of a division by three: one byte left over gives two pads,
// two bytes give one.
TEST(Base64, EncodesTheRfcVectors) {
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    const size_t n = std::strlen(c.plain);
    EXPECT_EQ(base64Encode(c.plain, n), c.encoded);
    const std::string e = c.encoded;
    EXPECT_EQ(base64EncodeWide(c.plain, n), std::u16string(e.begin(), e.end()));
    // The longest text takes 8 characters and a terminator, so index 9, the highest one checked
    // below, still lies inside the buffer and keeps its '#' if nothing is written past the end.
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    base64Encode(c.plain, n, buffer);
    EXPECT_STREQ(buffer, c.encoded);
    EXPECT_EQ(buffer[e.size() + 1], '#');  // nothing beyond the terminator
    EXPECT_EQ(base64Decode(std::string_view(c.encoded)), c.plain);
  }
  // The bits of FF FE 00 split into 63, 63, 56 and 0, which is "//4A". The zero byte must survive
  // decoding, hence the explicit length in the expected string.
  const unsigned char high[] = {0xff, 0xfe, 0x00};
  EXPECT_EQ(base64Encode(high, 3), "//4A");
  EXPECT_EQ(base64Decode(std::string_view("//4A")), std::string("\xff\xfe\0", 3));
}

// Leftover bits that don't fill a byte are dropped: "Yg" carries 12 bits, which give "b" and four
// spare ones, while a single character has only 6 and gives nothing.
TEST(Base64, DecodesUpToTheFirstCharacterOutsideTheAlphabet) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"Zm9vYg", "foob"},     // unpadded
      {"Zm9vYmE", "fooba"},   //
      {"Z", ""},              // a single character gives nothing
      {"Zm9v YmFy", "foo"},   // a blank ends the text
      {"Zm9v\nYmFy", "foo"},  // so does a line break
      {"Zg==Zm9v", "f"},      // nothing after a pad is read
      {"Zm-9", "f"},          // nor after "-" or "_"
      {"Zm9v====", "foo"},    // surplus pads are no error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64Decode(std::string_view(c.text)), c.bytes);
  }
}

TEST(Base64, WideFormsGoThroughUtf8) {
  EXPECT_EQ(base64Decode(std::u16string_view(u"Zm9v\u00e9YmFy")), "foo");
  // "w6k=" decodes to the bytes C3 A9, which are then read as UTF-8; the lone FF from "/w==" is
  // ill-formed there and turns into U+FFFD.
  EXPECT_EQ(base64DecodeWide(u"w6k="), u"\u00e9");
  EXPECT_EQ(base64DecodeWide(u"/w=="), u"\ufffd");
}

// Leading blanks and one sign are accepted and reading stops at the first other character. No
// digits, or a value outside 32 bits, gives nullopt rather than a clamped number; 4294967296 would
// become 0 if it were merely cut to 32 bits.
TEST(NumberText, ReadsDecimalNumbersAsWcstolDoes) {
  struct Case {
    const char16_t* text;
    std::optional<int32_t> value;
  } cases[] = {
      {u"26379", 26379},
      {u"26379x", 26379},
      {u" 26379", 26379},
      {u"\t-5", -5},
      {u"+7", 7},
      {u"1:2", 1},
      {u"2147483647", INT32_MAX},
      {u"-2147483648", INT32_MIN},
      {u"2147483648", std::nullopt},
      {u"4294967296", std::nullopt},
      {u"", std::nullopt},
      {u"x1", std::nullopt},
      {u"-", std::nullopt},
      {u"- 1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    EXPECT_EQ(readInt32(c.text), c.value);
  }
}

TEST(NumberText, WritesDecimalTexts) {
  EXPECT_EQ(decimal8(0), "0");
  EXPECT_EQ(decimal8(-42), "-42");
  // INT64_MIN has no positive counterpart in 64 bits, so a writer that negates before printing
  // would fail here.
  EXPECT_EQ(decimal8(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(decimal16(INT64_MAX), u"9223372036854775807");
}

}  // namespace
}  // namespace korvelan::redis
