// Formatted text of the string object: the 64-bit rewrite of formats, PString::Vprintf and the
// QKStringPrintf / QKStringVprintf exports.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "containers/pstring.h"
#include "containers/pstring_format.h"
#include "support/qk_string.h"
#include "wrapqk.h"

namespace korvelan {
namespace {

// Checks formatting at two levels: the rewrite that gives integer conversions the I64 prefix, and
// the printf calls that store their result in a string object. Rewrite sizes its buffer with
// RewriteFormat64Capacity and fills it with a non-zero unit, so only a NUL written by the rewrite
// can end the text. The other tests format into a handle and read the stored value back with
// Whole. Integers are passed as int64_t because the rewritten conversions take 64 bits from the
// argument list, and a plain int would not match.
std::u16string Rewrite(const char16_t* format) {
  std::vector<char16_t> out(RewriteFormat64Capacity(format), u'\xCCCC');
  RewriteFormat64(out.data(), format);
  return out.data();
}

struct RewriteCase {
  const char16_t* format;
  const char16_t* rewritten;
};

TEST(RewriteFormat64, WidensIntegerConversions) {
  // I64 takes the place of an l or is put in before the conversion letter; flags, width and
  // precision stay in front of it. So "%-08.3lx" becomes "%-08.3I64x", and a * is copied as it is.
  const RewriteCase cases[] = {
      {u"%d", u"%I64d"},
      {u"%ld", u"%I64d"},
      {u"%5lu", u"%5I64u"},
      {u"%-08.3lx", u"%-08.3I64x"},
      {u"% i", u"% I64i"},
      {u"%*d", u"%*I64d"},
      {u"%o%X%+.*u", u"%I64o%I64X%+.*I64u"},
      {u"x=%d, y=%ld.", u"x=%I64d, y=%I64d."},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.format)));
    EXPECT_EQ(Rewrite(c.format), c.rewritten);
  }
}

TEST(RewriteFormat64, LeavesEverythingElse) {
  // An l counts only before an integer letter, so "%ls" and "%lf" keep it. In "%%d" the two
  // percent signs form one literal and the d is plain text. A conversion cut off by the end, such
  // as "%5l", is copied unchanged.
  const RewriteCase cases[] = {
      {u"%lld", u"%lld"}, {u"%hd", u"%hd"},     {u"%I64d", u"%I64d"}, {u"%ls", u"%ls"},
      {u"%s", u"%s"},     {u"%c", u"%c"},       {u"%f", u"%f"},       {u"%lf", u"%lf"},
      {u"%p", u"%p"},     {u"%%", u"%%"},       {u"%%d", u"%%d"},     {u"100%%", u"100%%"},
      {u"abc%", u"abc%"}, {u"%5", u"%5"},       {u"%-8.", u"%-8."},   {u"%5l", u"%5l"},
      {u"%l", u"%l"},     {u"plain", u"plain"}, {u"", u""},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.format)));
    EXPECT_EQ(Rewrite(c.format), c.rewritten);
  }
}

TEST(RewriteFormat64, GrowsByThreeUnitsPerConversionAtMost) {
  std::u16string format;
  for (int i = 0; i < 40; ++i) format += u"%d";
  const std::u16string rewritten = Rewrite(format.c_str());
  // Each "%d" of 2 units becomes "%I64d" of 5, so 80 units grow by 40 * 3 = 120 to 200. The
  // capacity adds one more for the NUL.
  EXPECT_EQ(rewritten.size(), format.size() + 120);
  EXPECT_EQ(RewriteFormat64Capacity(format.c_str()), format.size() + 120 + 1);
}

using Handle = korvelan::testing::QKStringHandle;
using korvelan::testing::MakeQKString;

// Copies the value by its stored length, not up to a NUL, so units left behind a NUL would show up
// in a test.
std::u16string Whole(void* h) { return *static_cast<std::u16string*>(QKStringGetWString(h)); }

// Formats with the argument-list export.
void ListPrintf(void* h, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  QKStringVprintf(h, format, args);
  va_end(args);
}

TEST(QKStringPrintf, ReplacesTheValue) {
  Handle h = MakeQKString(u"abc");
  QKStringPrintf(h.get(), u"%d", int64_t{7});
  EXPECT_EQ(Whole(h.get()), u"7");
  QKStringPrintf(h.get(), u"100%%");
  EXPECT_EQ(Whole(h.get()), u"100%");
  // A result of zero units counts as success and clears the value, unlike a refused format, which
  // keeps it.
  QKStringPrintf(h.get(), u"");
  EXPECT_EQ(Whole(h.get()), u"");
  QKStringPrintf(h.get(), u"");
  EXPECT_EQ(Whole(h.get()), u"") << "an empty format on an empty value";
}

TEST(QKStringPrintf, IntegerConversionsTake64Bits) {
  Handle h(QKStringCreate());
  // 1 << 40 cut to 32 bits would print 0, and -1 read as unsigned 64 bits is 18446744073709551615.
  // In "%08.3d" the precision turns the zero flag off: 5 becomes "005", then five spaces fill the
  // width of 8.
  struct {
    const char16_t* format;
    int64_t value;
    const char16_t* want;
  } const cases[] = {
      {u"%d", int64_t{1} << 40, u"1099511627776"},
      {u"%ld", -1, u"-1"},
      {u"%x", 255, u"ff"},
      {u"%lu", -1, u"18446744073709551615"},
      {u"%i", INT64_MIN, u"-9223372036854775808"},
      {u"%#llx", int64_t{0xABC}, u"0xabc"},
      {u"[%08.3d]", 5, u"[     005]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.format)));
    QKStringPrintf(h.get(), c.format, c.value);
    EXPECT_EQ(Whole(h.get()), c.want);
  }
  // 65535 narrowed to a 16-bit short is -1.
  QKStringPrintf(h.get(), u"%*d|%hd", 5, int64_t{42}, 65535);
  EXPECT_EQ(Whole(h.get()), u"   42|-1") << "widths and h stay 32-bit int arguments";
}

TEST(QKStringPrintf, TextsCharactersAndNumbers) {
  Handle h(QKStringCreate());
  QKStringPrintf(h.get(), u"%s", u"wide \u00E9\U0001F600");
  EXPECT_EQ(Whole(h.get()), u"wide \u00E9\U0001F600");
  QKStringPrintf(h.get(), u"%S", "narrow \xC3\xA9");
  EXPECT_EQ(Whole(h.get()), u"narrow \u00E9");
  QKStringPrintf(h.get(), u"%S|%.1S", "\xE0\x80", "\xE0\x80");
  EXPECT_EQ(Whole(h.get()), u"\uFFFD\uFFFD|\uFFFD") << "a precision keeps a U+FFFD of a part";
  QKStringPrintf(h.get(), u"%c", 0x41);
  EXPECT_EQ(Whole(h.get()), u"A");
  QKStringPrintf(h.get(), u"%ws|%wS|%wc%wC", u"\u00E9", u"x", 0x20AC, 0x42);
  EXPECT_EQ(Whole(h.get()), u"\u00E9|x|\u20ACB") << "w: wide text and units";
  QKStringPrintf(h.get(), u"%hs|%hS|%hc%hC", "\xC3\xA9", "x", 'a', 'b');
  EXPECT_EQ(Whole(h.get()), u"\u00E9|x|ab") << "h: narrow text and characters";
  QKStringPrintf(h.get(), u"%.2f %e %g", 3.14159, 1e-10, 0.5);
  EXPECT_EQ(Whole(h.get()), u"3.14 1.000000e-10 0.5");
}

TEST(QKStringPrintf, NulUnitEndsTheValue) {
  Handle h(QKStringCreate());
  QKStringPrintf(h.get(), u"ab%ccd", 0);
  EXPECT_EQ(Whole(h.get()), u"ab");
}

TEST(QKStringPrintf, ArgumentMayPointIntoTheValue) {
  Handle h = MakeQKString(u"abc");
  // The argument is the text of the object being written, so the result has to be complete before
  // the old value is replaced.
  QKStringPrintf(h.get(), u"%s!", QKStringGet(h.get()));
  EXPECT_EQ(Whole(h.get()), u"abc!");
}

TEST(QKStringPrintf, LongTextsGrowTheRoom) {
  Handle h(QKStringCreate());
  const std::u16string plain(200, u'p');
  QKStringPrintf(h.get(), plain.c_str());
  EXPECT_EQ(Whole(h.get()), plain);

  const std::u16string text(10000, u'x');
  QKStringSet(h.get(), u"");
  QKStringPrintf(h.get(), u"%s", text.c_str());
  EXPECT_EQ(Whole(h.get()), text);

  QKStringSet(h.get(), u"");
  QKStringPrintf(h.get(), u"%100000d", int64_t{1});
  const std::u16string padded = Whole(h.get());
  ASSERT_EQ(padded.size(), 100000u);
  EXPECT_EQ(padded.back(), u'1');

  // Every "%d," of 3 units turns into 13, so a 120-unit format yields 520 units. The number does
  // not fit 32 bits, so an argument read at the wrong width would change the digits.
  std::u16string forty;
  std::u16string want;
  for (int i = 0; i < 40; ++i) {
    forty += u"%d,";
    want += u"123456789012,";
  }
  QKStringSet(h.get(), u"");
  const int64_t n = 123456789012;
  QKStringPrintf(h.get(), forty.c_str(), n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n,
                 n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n);
  EXPECT_EQ(Whole(h.get()), want);
}

TEST(QKStringPrintf, BadFormatsLeaveTheValue) {
  Handle h = MakeQKString(u"keep");
  const char16_t* const bad[] = {u"%", u"abc%5", u"%q", u"%l", u"x%I64", u"%hf", u"%wd"};
  for (const char16_t* format : bad) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(format)));
    QKStringPrintf(h.get(), format, 1.0);
    EXPECT_EQ(Whole(h.get()), u"keep");
  }
  int target = 5;
  QKStringPrintf(h.get(), u"%d%n", int64_t{1}, &target);
  EXPECT_EQ(Whole(h.get()), u"keep");
  EXPECT_EQ(target, 5) << "%n writes nothing";
}

TEST(QKStringVprintf, FormatsAnArgumentList) {
  Handle h = MakeQKString(u"old");
  ListPrintf(h.get(), u"%s=%d", u"n", int64_t{-5});
  EXPECT_EQ(Whole(h.get()), u"n=-5");
  // Enough text for several attempts: each reads the list from its first argument.
  const std::u16string text(3000, u'y');
  ListPrintf(h.get(), u"%s%d", text.c_str(), int64_t{9});
  EXPECT_EQ(Whole(h.get()), text + u"9");
}

TEST(PStringVprintf, MemberAgreesWithTheExport) {
  PString s;
  s.value = u"abc";
  const auto print = [&](const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    s.Vprintf(format, args);
    va_end(args);
  };
  print(u"%ld-%S", int64_t{12}, "z");
  EXPECT_EQ(s.value, u"12-z");
}

}  // namespace
}  // namespace korvelan
