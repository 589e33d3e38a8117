// The 16-bit printf engine: conversions, sizes, flags, room and refusals.
#include "platform/wformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace korvelan::platform {
namespace {

// Failures become texts in angle brackets, so one table column can hold either a formatted text or
// the expected refusal. No expected text in these tables looks like them, so the two can't be
// confused.
const std::u16string kInvalid = u"<invalid>";
const std::u16string kNoRoom = u"<no room>";

// r counts the units written without the terminating NUL, so a success also requires the unit at
// index r to exist in the buffer and be zero. The text is built from r and not by searching for a
// NUL, so a NUL unit that %c produced stays inside it: "a%cb" with 0 gives three units.
std::u16string Describe(int r, const std::vector<char16_t>& buffer) {
  if (r == kWFormatInvalid) return kInvalid;
  if (r == kWFormatNoRoom) return kNoRoom;
  if (r < 0) return u"<other failure>";
  if (buffer[static_cast<size_t>(r)] != 0) return u"<not terminated>";
  return std::u16string(buffer.data(), static_cast<size_t>(r));
}

// Formats into a buffer of `room` units.
std::u16string FormatIn(int32_t room, const char16_t* format, ...) {
  // Even a room of 0 gets one real unit, so data() points at storage while the formatter is still
  // told 0. The nonzero fill makes a forgotten terminator visible to Describe, which a zeroed
  // buffer would hide.
  std::vector<char16_t> buffer(room > 0 ? static_cast<size_t>(room) : 1, u'\xCCCC');
  va_list args;
  va_start(args, format);
  // The formatter gets the requested room and not buffer.size(), which differ when room is 0 or
  // less.
  const int r = VFormatWide(buffer.data(), room, format, args);
  va_end(args);
  return Describe(r, buffer);
}

// Taking the arguments by value turns arrays and literals into pointers before they reach the C
// variadic call, which then widens small integers to int. Nothing checks them against the format,
// so each caller must pass the width that the conversion reads. 4096 units are ample for the
// tables that use this, so a refusal there concerns the format and not the room.
template <class... A>
std::u16string F(const char16_t* format, A... args) {
  return FormatIn(4096, format, args...);
}

// got is filled while the table is being built, so every formatting call of a table has run before
// Check compares the first entry.
struct Case {
  const char* name;
  std::u16string got;
  std::u16string want;
};

void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT rather than ASSERT lets the remaining cases report after one has failed.
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(WFormat, Integers) {
  // The h sizes keep only the low bits and then apply the sign: 65535 is sixteen one bits, so %hd
  // reads -1, and 65537 leaves 1 for %hu. A prefix counts towards the width: %#08x of 255 is 0x,
  // four zeros and ff, eight units in all. Arguments of 64-bit conversions are 64-bit types, since
  // a plain int would not fill what the conversion reads.
  Check({
      {"plain", F(u"%d|%i", 42, -7), u"42|-7"},
      {"width", F(u"[%5d][%-5d]", 42, 42), u"[   42][42   ]"},
      {"zero pad after the sign", F(u"%05d", -42), u"-0042"},
      {"plus and space", F(u"%+d % d %+d", 5, 5, -5), u"+5  5 -5"},
      {"precision", F(u"%.3d|%.0d|%.0d", 5, 0, 3), u"005||3"},
      {"zero flag ignored with precision", F(u"%08.3d", 5), u"     005"},
      {"zero flag ignored when left", F(u"%-05d|", 5), u"5    |"},
      {"hex and octal", F(u"%x %X %o", 255, 255, 8), u"ff FF 10"},
      {"alternate forms", F(u"%#x %#X %#o %#o %#x", 255, 255, 8, 0, 0), u"0xff 0XFF 010 0 0"},
      {"alternate with zero pad", F(u"%#08x", 255), u"0x0000ff"},
      {"unsigned 32 bits", F(u"%u", -1), u"4294967295"},
      {"h and hh cut the argument", F(u"%hd %hu %hhd %hhu", 65535, 65537, 255, 256), u"-1 1 -1 0"},
      {"l is 32 bits", F(u"%ld %lu", -1, -1), u"-1 4294967295"},
      {"64-bit prefixes",
       F(u"%lld %I64d %Id %zd %jd %td", INT64_MIN, INT64_MIN, int64_t{1} << 40, int64_t{-3},
         int64_t{4}, int64_t{-5}),
       u"-9223372036854775808 -9223372036854775808 1099511627776 -3 4 -5"},
      {"64-bit unsigned", F(u"%I64u %llx %I64X", UINT64_MAX, UINT64_MAX, uint64_t{0xABCDEF12345}),
       u"18446744073709551615 ffffffffffffffff ABCDEF12345"},
      {"I32", F(u"%I32d %I32u", -1, -1), u"-1 4294967295"},
      {"width from an argument", F(u"[%*d][%-*d]", 4, 7, 3, 7), u"[   7][7  ]"},
      {"negative width argument means left", F(u"[%*d]", -4, 7), u"[7   ]"},
      {"precision from an argument", F(u"%.*d|%.*d", 3, 7, -1, 7), u"007|7"},
  });
}

TEST(WFormat, CharactersAndTexts) {
  // Without a size, c and s take 16-bit units while C and S take narrow bytes read as UTF-8, so
  // the single byte 0xE4 is an incomplete sequence and gives U+FFFD. A narrow text's precision
  // counts 16-bit units of output, not bytes: %.3S reads five bytes for a, the euro sign and b. A
  // surrogate pair needs two units, so after "a" a precision of 2 has only one left and the pair
  // is dropped whole.
  Check({
      {"wide unit", F(u"%c%c", 'A', 0x20AC), u"A\u20AC"},
      {"narrow byte", F(u"%C%hc", 'A', 'b'), u"Ab"},
      {"narrow byte above ASCII is no UTF-8", F(u"%C", 0xE4), u"\uFFFD"},
      {"l makes C wide", F(u"%lC", 0x20AC), u"\u20AC"},
      {"character width", F(u"[%3c][%-3c]", 'x', 'y'), u"[  x][y  ]"},
      // Before c C s S, h always means narrow, l and w always wide.
      {"h makes every unit narrow", F(u"%hc%hC", 'a', 0xE4), u"a\uFFFD"},
      {"l makes every unit wide", F(u"%lc%lC", 0x20AC, 0xE4), u"\u20AC\u00E4"},
      {"w makes every unit wide", F(u"%wc%wC", 0x20AC, 0xE4), u"\u20AC\u00E4"},
      {"h makes every text narrow", F(u"%hs|%hS", "\xC3\xA9", "x"), u"\u00E9|x"},
      {"l makes every text wide", F(u"%ls|%lS", u"\u00E9", u"\U0001F600"), u"\u00E9|\U0001F600"},
      {"w makes every text wide", F(u"%ws|%wS", u"\u00E9", u"\U0001F600"), u"\u00E9|\U0001F600"},
      {"w with width and precision", F(u"[%-3wc][%4.2wS]", 'x', u"abc"), u"[x  ][  ab]"},
      {"wide text", F(u"%s|%ls", u"h\u00E9llo", u"x"), u"h\u00E9llo|x"},
      {"text precision and width", F(u"[%.2s][%6s][%-6s]", u"abc", u"abc", u"abc"),
       u"[ab][   abc][abc   ]"},
      {"narrow text is UTF-8",
       F(u"%S|%hs",
         "gr\xC3\xBC\xC3\x9F"
         "e",
         "x"),
       u"gr\u00FC\u00DFe|x"},
      {"narrow text outside the BMP", F(u"%S", "\xF0\x9F\x98\x80"), u"\U0001F600"},
      {"invalid UTF-8 becomes U+FFFD", F(u"%S", "a\xFFz"), u"a\uFFFDz"},
      {"narrow precision counts units",
       F(u"[%.3S]",
         "a\xE2\x82\xAC"
         "bc"),
       u"[a\u20ACb]"},
      {"narrow precision keeps a pair whole", F(u"[%.2S]", "a\xF0\x9F\x98\x80"), u"[a]"},
      {"narrow precision does not read on", F(u"[%.2S]", "ab"), u"[ab]"},
      // Each U+FFFD of an ill-formed sequence is a unit of its own, as without a precision.
      {"narrow precision splits an ill-formed sequence",
       F(u"[%.1S|%.2S|%S]", "\xE0\x80", "\xE0\x80", "\xE0\x80"),
       u"[\uFFFD|\uFFFD\uFFFD|\uFFFD\uFFFD]"},
      {"narrow precision and an encoded surrogate", F(u"[%.2S]", "a\xED\xA0\x80"), u"[a\uFFFD]"},
      {"narrow precision and a cut sequence", F(u"[%.1S]", "\xF0\x9F\x98"), u"[\uFFFD]"},
      {"null texts",
       F(u"%s %S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
       u"(null) (null)"},
      {"percent", F(u"100%% %5%"), u"100% %"},
      {"pointer", F(u"[%p][%20p]", reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(0xAB)),
       u"[0000000000001234][    00000000000000AB]"},
      {"NUL unit from %c counts", F(u"a%cb", 0), std::u16string(u"a\0b", 3)},
  });
}

TEST(WFormat, FloatingPointIsCorrectlyRounded) {
  // Rounding works on the stored binary value: 2.675 is held slightly below its decimal spelling
  // and so gives 2.67. Only exact halves go to the even digit, which turns 0.5 into 0 and 2.5 into
  // 2. Rounding can also carry into the exponent: 9.999 with two decimals becomes 10.00 and is
  // written 1.00e+01. %Lf must be given a long double, while %lf reads an ordinary double.
  Check({
      {"default precision", F(u"%f", 1.5), u"1.500000"},
      {"exact value decides", F(u"%.2f", 2.675), u"2.67"},
      {"ties to even on exact halves", F(u"%.0f %.0f %.1f", 0.5, 2.5, 0.25), u"0 2 0.2"},
      {"many digits", F(u"%.20f", 0.1), u"0.10000000000000000555"},
      {"large exact", F(u"%.0f", 1e23), u"99999999999999991611392"},
      {"exponent forms", F(u"%e %E %.2e", 12345.678, 0.00012, 9.999),
       u"1.234568e+04 1.200000E-04 1.00e+01"},
      {"general forms", F(u"%g %g %G %.17g", 0.0001, 1e-5, 1e20, 0.1),
       u"0.0001 1e-05 1E+20 0.10000000000000001"},
      {"hexadecimal", F(u"%a %A", 1.0, 0.5), u"0x1p+0 0X1P-1"},
      {"flags and width", F(u"[%10.3f][%-10.3f][%+.1f][%010.2f]", 3.14159, 3.14159, 2.0, -1.5),
       u"[     3.142][3.142     ][+2.0][-000001.50]"},
      {"alternate keeps the point", F(u"%#.0f %#g", 1.0, 1.0), u"1. 1.00000"},
      {"l is double too", F(u"%lf", 0.125), u"0.125000"},
      {"long double", F(u"%Lf %.3Le", 1.25L, 1e-3L), u"1.250000 1.000e-03"},
      {"infinities and NaN", F(u"%f %F %f", HUGE_VAL, -HUGE_VAL, std::nan("")), u"inf -INF nan"},
      {"width and precision from arguments", F(u"[%*.*f]", 8, 2, 3.14159), u"[    3.14]"},
      {"huge general precision", F(u"%.100000g", 0.5), u"0.5"},
  });
}

// Every floating conversion must give the C library's text, digit for digit.
TEST(WFormat, FloatingPointAgreesWithTheCLibrary) {
  const char* const specs[] = {"%f",   "%.0f",  "%.3f",    "%e",       "%.10e", "%g",
                               "%.1g", "%.17g", "%+08.2f", "% -12.4e", "%G",    "%E",
                               "%F",   "%010g", "%.0e",    "%#g",      "%a",    "%.3a"};
  // The fixed values cover both zeros, subnormals (1e-320 and 5e-324), infinities, NaN and numbers
  // near a change of notation or a carry.
  std::vector<double> values = {0.0,          -0.0,  1.0,           0.5,       2.5,      1e-320,
                                1e308,        -1e-7, 123456789.125, 9.9999995, HUGE_VAL, -HUGE_VAL,
                                std::nan(""), 0.1,   1e21,          5e-324};
  // The constant seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 bits(7);
  for (int i = 0; i < 300; ++i) {
    // Any 64-bit pattern is taken as a double, so the values spread over the whole exponent range
    // and may be negative, infinite or NaN. memcpy copies the bits without breaking the aliasing
    // rules.
    const uint64_t b = bits();
    double d;
    std::memcpy(&d, &b, sizeof d);
    values.push_back(d);
    // The shift leaves 44 bits, which a double holds exactly, and dividing by 1024 keeps them
    // exact. Such values can lie right on a rounding tie, as 64/1024 = 0.0625 does for three
    // decimals, which random bit patterns hardly ever do.
    values.push_back(static_cast<double>(static_cast<int64_t>(b >> 20)) / 1024.0);
  }
  std::vector<char16_t> out(2048);
  for (const char* spec : specs) {
    // The specs are plain ASCII, so widening them char by char gives the same format in 16-bit
    // units.
    const std::u16string wide(spec, spec + std::strlen(spec));
    for (double v : values) {
      // The longest text is %f of a value near 1e308: some 309 digits, a sign, a point and six
      // decimals. It fits 2048 with plenty to spare, so neither side is cut.
      char narrow[2048];
      std::snprintf(narrow, sizeof narrow, spec, v);
      const std::u16string want(narrow, narrow + std::strlen(narrow));
      SCOPED_TRACE(std::string(spec) + " of " + narrow);
      EXPECT_EQ(FormatIn(2048, wide.c_str(), v), want);
    }
  }
}

TEST(WFormat, RefusesBadAndUnfinishedConversions) {
  // One bad conversion fails the whole call, even when valid ones precede it: "%d and %y" yields
  // no partial text. The oversized numbers don't fit 32 bits and must be refused, not wrapped into
  // a small width.
  Check({
      {"lone percent", F(u"abc%"), kInvalid},
      {"ends in the width", F(u"%5"), kInvalid},
      {"ends in a size", F(u"%l"), kInvalid},
      {"ends in I64", F(u"%I64"), kInvalid},
      {"unknown conversion", F(u"%q", 1), kInvalid},
      {"h with a floating conversion", F(u"%hf", 1.0), kInvalid},
      {"64-bit size with a text", F(u"%I64s", u"x"), kInvalid},
      {"size with a pointer", F(u"%lp", nullptr), kInvalid},
      {"w with an integer", F(u"%wd", 1), kInvalid},
      {"w with a floating conversion", F(u"%wf", 1.0), kInvalid},
      {"w with a pointer", F(u"%wp", nullptr), kInvalid},
      {"ends in w", F(u"%w"), kInvalid},
      {"width above INT32_MAX", F(u"%99999999999d", 1), kInvalid},
      {"precision above INT32_MAX", F(u"%.99999999999d", 1), kInvalid},
      {"later bad conversion", F(u"%d and %y", 1), kInvalid},
  });
}

TEST(WFormat, RefusesPercentNWithoutWriting) {
  // The pointer is valid, so a %n that was carried out would show as a changed value (3 after
  // "abc") instead of a crash.
  int written = 77;
  EXPECT_EQ(F(u"abc%n", &written), kInvalid);
  EXPECT_EQ(F(u"abc%hn", &written), kInvalid);
  EXPECT_EQ(written, 77);
}

TEST(WFormat, FailsRatherThanTruncates) {
  // The NUL needs a unit too, so "abc" fits 4 but not 3. Two thousand million is still below
  // INT32_MAX, so it is a valid width that merely lacks room. An invalid format outranks missing
  // room: the formatter has to go on checking the format after the buffer is full.
  Check({
      {"exact fit", FormatIn(4, u"abc"), u"abc"},
      {"no room for the NUL", FormatIn(3, u"abc"), kNoRoom},
      {"no room at all", FormatIn(0, u"abc"), kNoRoom},
      {"empty text needs one unit", FormatIn(1, u""), u""},
      {"conversion does not fit", FormatIn(5, u"%d", 12345), kNoRoom},
      {"conversion fits", FormatIn(6, u"%d", 12345), u"12345"},
      {"width beyond the room", FormatIn(50, u"%100d", 1), kNoRoom},
      {"huge width fails at once", FormatIn(100, u"%2000000000d", 1), kNoRoom},
      {"huge precision fails at once", FormatIn(100, u"%.2000000000f", 1.0), kNoRoom},
      {"huge text width", FormatIn(100, u"%2000000000s", u"x"), kNoRoom},
      {"a bad conversion behind the cut still counts", FormatIn(2, u"abcdef%q"), kInvalid},
      {"a bad conversion behind a long number", FormatIn(3, u"%d%q", 123456), kInvalid},
  });
}

TEST(WFormat, ArgumentArrays) {
  std::vector<char16_t> out(64);
  WFormatArg args[3];
  // Each argument is set through the member that its conversion reads: integer for %d, real for
  // %.1f and pointer for %s.
  args[0].integer = -12;
  args[1].real = 0.5;
  args[2].pointer = u"w";
  int r = FormatWideArgs(out.data(), 64, u"%d %.1f %s", args, 3);
  EXPECT_EQ(Describe(r, out), u"-12 0.5 w");
  // The count decides, not the array: args[1] exists, but with a count of 1 the second %d has no
  // argument to take.
  r = FormatWideArgs(out.data(), 64, u"%d %d", args, 1);
  EXPECT_EQ(r, kWFormatInvalid);  // more conversions than arguments
}

TEST(WFormat, ParsesOneConversion) {
  WFormatSpec spec;
  // The text begins after the percent sign. The 0 before the 8 is read as a flag and not as a
  // digit of the width, and I64 is taken as a size before x.
  const char16_t* text = u"-08.3I64xrest";
  const char16_t* end = ParseWFormatSpec(text, &spec);
  // The check must stop the test here, as the next line reads through the pointer.
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(std::u16string(end), u"rest");
  EXPECT_EQ(spec.flags, WFormatSpec::kLeft | WFormatSpec::kZero);
  EXPECT_EQ(spec.width, 8);
  EXPECT_EQ(spec.precision, 3);
  EXPECT_EQ(spec.size, WFormatSpec::Size::kI64);
  EXPECT_EQ(spec.conversion, u'x');

  // The parser sees only the text, so for a star it records that the number is to come from an
  // argument, separately for width and precision.
  end = ParseWFormatSpec(u"*.*hhd", &spec);
  ASSERT_NE(end, nullptr);
  EXPECT_TRUE(spec.widthFromArgument);
  EXPECT_TRUE(spec.precisionFromArgument);
  EXPECT_EQ(spec.size, WFormatSpec::Size::kHH);

  const char16_t* point = u".f";
  // The result points just past the conversion character, two units on for ".f".
  EXPECT_EQ(ParseWFormatSpec(point, &spec), point + 2);
  EXPECT_EQ(spec.precision, 0);  // a lone point is precision 0
  // The parser itself rejects n, with the same null that it returns for an empty text.
  EXPECT_EQ(ParseWFormatSpec(u"n", &spec), nullptr);
  EXPECT_EQ(ParseWFormatSpec(u"", &spec), nullptr);
}

}  // namespace
}  // namespace korvelan::platform
