// The QKString exports as a C caller sees them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/c_boundary.h"
#include "support/qk_string.h"
#include "wrapqk.h"

namespace {

using korvelan::detail::kAllOnes;
// The low 32 bits are 0, so this plus 1 narrows to 1. Such positions show which exports ignore the
// upper half.
constexpr uint64_t k2To32 = uint64_t{1} << 32;

using Handle = korvelan::testing::QKStringHandle;
using korvelan::testing::MakeQKString;

// Copies up to the first NUL, as a C caller would read the text; units behind a NUL need Whole.
std::u16string Get(void* h) { return QKStringGet(h); }

// The whole value, NUL units included.
std::u16string Whole(void* h) { return *static_cast<std::u16string*>(QKStringGetWString(h)); }

TEST(QKString, NewObjectIsEmpty) {
  Handle h(QKStringCreate());
  ASSERT_NE(h.get(), nullptr);
  EXPECT_EQ(QKStringStrLen(h.get()), 0u);
  // Size is 1 where StrLen is 0, as for a C buffer that holds nothing but the terminating NUL.
  EXPECT_EQ(QKStringSize(h.get()), 1u);
  EXPECT_EQ(QKStringEmpty(h.get()), 1);
  ASSERT_NE(QKStringGet(h.get()), nullptr);
  EXPECT_EQ(Get(h.get()), u"");
  EXPECT_EQ(QKStringNPos(), kAllOnes);
  QKStringDelete(nullptr);
}

TEST(QKString, NulUnitsCountInTheLengthButEndTheText) {
  const char16_t buf[] = {u'a', u'\0', u'b'};
  Handle h = MakeQKString(u"old");
  QKStringNSet(h.get(), buf, 3);
  EXPECT_EQ(QKStringStrLen(h.get()), 3u);
  EXPECT_EQ(Get(h.get()), u"a");
  EXPECT_EQ(QKStringAt(h.get(), 2), u'b');
  // At gives 0 for the NUL stored at 1 and also for 3, which is past the last unit; only the
  // length tells the two apart.
  EXPECT_EQ(QKStringAt(h.get(), 1), 0);
  EXPECT_EQ(QKStringAt(h.get(), 3), 0);

  QKStringNSet(h.get(), u"abcdef", kAllOnes);
  EXPECT_EQ(Get(h.get()), u"abcdef");
  QKStringNSet(h.get(), nullptr, 3);
  EXPECT_EQ(QKStringEmpty(h.get()), 1);

  QKStringSet(h.get(), u"x");
  QKStringNAdd(h.get(), buf, 3);
  QKStringAddChar(h.get(), u'\0');
  // The length is given because the literal alone would end at its first NUL. The five units are
  // x, then a, NUL and b from the counted add, then the added NUL.
  EXPECT_EQ(Whole(h.get()), std::u16string(u"xa\0b\0", 5));
  QKStringSet(h.get(), nullptr);
  EXPECT_EQ(QKStringStrLen(h.get()), 0u);
}

TEST(QKString, AppendsAndPrepends) {
  Handle h = MakeQKString(u"ab");
  // Source and destination are the same object, so the append has to take the original two units
  // even while the value grows.
  QKStringAddStr(h.get(), h.get());
  EXPECT_EQ(Get(h.get()), u"abab");
  QKStringPrepend(h.get(), u">");
  QKStringAdd(h.get(), u"<");
  QKStringAddInt(h.get(), -42);
  // Numbers are added without a separator, so -42 followed by 0 reads -420.
  QKStringAddInt(h.get(), 0);
  EXPECT_EQ(Get(h.get()), u">abab<-420");

  Handle other = MakeQKString(u"copy");
  QKStringSetStr(h.get(), other.get());
  EXPECT_EQ(Get(h.get()), u"copy");
  QKStringClear(h.get());
  EXPECT_EQ(QKStringEmpty(h.get()), 1);
}

TEST(QKString, SubStrKeepsItsOwnCopy) {
  Handle h = MakeQKString(u"abc");
  // The returned text is separate from the value, so sub stays readable after a refused SubStr and
  // after the value is replaced. The test does not read sub again once a later SubStr has
  // succeeded.
  const char16_t* sub = QKStringSubStr(h.get(), 1, kAllOnes);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(std::u16string(sub), u"bc");
  // A start equal to the length gives null, not an empty text, so a caller has to check before
  // reading.
  EXPECT_EQ(QKStringSubStr(h.get(), 3, 1), nullptr);
  EXPECT_EQ(std::u16string(sub), u"bc");  // the refused call left it alone
  QKStringSet(h.get(), u"a completely different and longer value");
  EXPECT_EQ(std::u16string(sub), u"bc");
  EXPECT_EQ(std::u16string(QKStringSubStr(h.get(), 2, 10)), u"completely");
}

TEST(QKString, PositionEditsAtTheLengthAppendAndBeyondChangeNothing) {
  struct Case {
    const char* name;
    void (*edit)(void* h, uint64_t pos);
    const char16_t* at_length;
  } cases[] = {
      {"Insert", [](void* h, uint64_t pos) { QKStringInsert(h, pos, u"XY"); }, u"abcXY"},
      {"Replace", [](void* h, uint64_t pos) { QKStringReplace(h, pos, 2, u"XY"); }, u"abcXY"},
      {"ReplaceChr", [](void* h, uint64_t pos) { QKStringReplaceChr(h, pos, u'X'); }, u"abcX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle h = MakeQKString(u"abc");
    // 4 is the first position beyond the length and kAllOnes the largest possible. Position 3
    // comes last because it is the one that changes the string.
    c.edit(h.get(), 4);
    EXPECT_EQ(Get(h.get()), u"abc");
    c.edit(h.get(), kAllOnes);
    EXPECT_EQ(Get(h.get()), u"abc");
    c.edit(h.get(), 3);
    EXPECT_EQ(Get(h.get()), c.at_length);
  }
  Handle h = MakeQKString(u"abc");
  EXPECT_EQ(std::u16string(QKStringInsert(h.get(), 9, u"X")), u"abc");
  EXPECT_EQ(std::u16string(QKStringInsert(h.get(), 1, u"X")), u"aXbc");
  QKStringReplace(h.get(), 1, 2, u"");
  EXPECT_EQ(Get(h.get()), u"ac");
  QKStringReplaceChr(h.get(), 0, u'z');
  EXPECT_EQ(Get(h.get()), u"zc");
}

TEST(QKString, NarrowPositionsUseTheLow32Bits) {
  Handle h = MakeQKString(u"abc");
  // Narrowed to 0, the search finds b at 1; with all 64 bits it would start past the end and find
  // nothing.
  EXPECT_EQ(QKStringFindChr(h.get(), u'b', k2To32), 1u);
  EXPECT_EQ(QKStringFindChr(h.get(), u'b', kAllOnes), kAllOnes);
  EXPECT_EQ(QKStringFindStr(h.get(), u"", 2), 2u);
  EXPECT_EQ(QKStringFindStr(h.get(), u"", 3), 3u);
  EXPECT_EQ(QKStringFindStr(h.get(), u"", 4), kAllOnes);
  EXPECT_EQ(QKStringFindStr(h.get(), u"bc", k2To32 + 1), 1u);
  EXPECT_EQ(QKStringFindFirstOf(h.get(), u"", 0), kAllOnes);
  EXPECT_EQ(QKStringFindFirstOf(h.get(), u"cb", k2To32), 1u);
  // RFindChr uses all 64 bits: 2^32 is simply past the end.
  EXPECT_EQ(QKStringRFindChr(h.get(), u'a', k2To32), 0u);

  // The position narrows to 1 and b goes, leaving ac. Of the next two erases one starts at the new
  // length 2 and one beyond it, and neither changes anything.
  QKStringErase(h.get(), k2To32 + 1, 1);
  EXPECT_EQ(Get(h.get()), u"ac");
  QKStringErase(h.get(), 2, 5);
  EXPECT_EQ(Get(h.get()), u"ac");
  QKStringErase(h.get(), 3, 1);
  EXPECT_EQ(Get(h.get()), u"ac");
  QKStringErase(h.get(), 0, kAllOnes);
  EXPECT_EQ(Get(h.get()), u"");

  QKStringSet(h.get(), u"ab");
  // Growing adds units that count in the length, but the first of them is NUL, so Get still ends
  // after ab.
  QKStringResize(h.get(), 5);
  EXPECT_EQ(QKStringStrLen(h.get()), 5u);
  EXPECT_EQ(Get(h.get()), u"ab");
  // The size narrows to 1 and cuts the value to a, instead of asking for more than four billion
  // units.
  QKStringResize(h.get(), k2To32 + 1);
  EXPECT_EQ(Get(h.get()), u"a");
  EXPECT_EQ(QKStringStrLen(h.get()), 1u);
}

TEST(QKString, ComparesValuesAndTexts) {
  Handle a = MakeQKString(u"a");
  Handle ab = MakeQKString(u"ab");
  Handle big_b = MakeQKString(u"B");
  EXPECT_EQ(QKStringCompare(a.get(), ab.get()), -1);
  EXPECT_EQ(QKStringCompare(ab.get(), a.get()), 1);
  EXPECT_EQ(QKStringCompare(big_b.get(), a.get()), -1);
  EXPECT_EQ(QKStringCompare(a.get(), a.get()), 0);
  EXPECT_EQ(QKStringCompareChr(a.get(), u"b"), -1);
  EXPECT_EQ(QKStringCompareChr(ab.get(), u"ab"), 0);
  // Compare takes every unit of both values; CompareChr the text only up to its NUL.
  const char16_t buf[] = {u'a', u'\0'};
  // The handle now holds a and a NUL, so Compare finds it longer than a alone, while CompareChr
  // reads buf as plain a and reports equality.
  QKStringNSet(ab.get(), buf, 2);
  EXPECT_EQ(QKStringCompare(ab.get(), a.get()), 1);
  EXPECT_EQ(QKStringCompareChr(a.get(), buf), 0);
}

TEST(QKString, TrimCaseReverseAndReplaceAll) {
  Handle h = MakeQKString(u"  a b  ");
  QKStringTrim(h.get());
  EXPECT_EQ(Get(h.get()), u"a b");
  QKStringSet(h.get(), u"xyabcyx");
  QKStringTrimChars(h.get(), u"xy");
  EXPECT_EQ(Get(h.get()), u"abc");
  QKStringSet(h.get(), u"..abc.");
  QKStringTrimChar(h.get(), u'.');
  EXPECT_EQ(Get(h.get()), u"abc");
  QKStringSet(h.get(), u"abc\u00E4");
  QKStringToUpper(h.get());
  EXPECT_EQ(Get(h.get()), u"ABC\u00E4");
  QKStringToLower(h.get());
  QKStringReverse(h.get());
  EXPECT_EQ(Get(h.get()), u"\u00E4cba");
  QKStringSet(h.get(), u"aaa");
  QKStringReplaceAll(h.get(), u"a", u"aa");
  EXPECT_EQ(Get(h.get()), u"aaaaaa");
  // An empty search would match everywhere, so it is taken as nothing to replace.
  QKStringReplaceAll(h.get(), u"", u"b");
  EXPECT_EQ(Get(h.get()), u"aaaaaa");
}

TEST(QKString, GetWStringIsTheObjectsOwnValue) {
  Handle h = MakeQKString(u"abc");
  auto* value = static_cast<std::u16string*>(QKStringGetWString(h.get()));
  // The pointer was fetched before this edit and is read after it, so seeing the new text proves
  // it refers to the live value and not to a copy.
  QKStringAdd(h.get(), u"def");
  EXPECT_EQ(*value, u"abcdef");
  EXPECT_EQ(QKStringGetWString(h.get()), value);
}

TEST(QKString, ImpossibleLengthsFailQuietly) {
  Handle h = MakeQKString(u"abc");
  QKStringNAdd(h.get(), u"x", kAllOnes / 2);  // more than can ever be allocated
  EXPECT_EQ(Get(h.get()), u"abc");
  // A set must not clear the old value before it knows that the new one fits, or abc would be lost
  // here.
  QKStringNSet(h.get(), u"x", kAllOnes / 2);
  EXPECT_EQ(Get(h.get()), u"abc");
}

}  // namespace
