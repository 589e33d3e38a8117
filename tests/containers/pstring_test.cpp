/*
 * Checks how PString edits, searches and compares text by 16-bit units. Where a test has a table,
 * each case builds a fresh string through Make, applies a call and checks the result, so no case
 * depends on another; other tests run several calls in sequence on one string. As an argument
 * detail::kAllOnes means up to the NUL or as far as the value goes, and as a search result it
 * means not found.
 */
#include "containers/pstring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace korvelan {
namespace {

// Writes value directly, so setting up a case relies on no PString method, and a view of a
// std::u16string keeps any NUL inside it.
PString Make(std::u16string_view v) {
  PString s;
  s.value = std::u16string(v);
  return s;
}

TEST(PString, SetTakesCountUnitsOrUpToNul) {
  // A count of 4 takes a, NUL, b and c, while kAllOnes stops at the first NUL and takes just a.
  const char16_t buf[] = {u'a', u'\0', u'b', u'c', u'\0'};
  struct Case {
    const char16_t* text;
    uint64_t count;
    std::u16string want;
  } cases[] = {
      {u"abcdef", 3, u"abc"},
      {u"abcdef", detail::kAllOnes, u"abcdef"},
      {buf, 4, std::u16string(buf, 4)},
      {buf, detail::kAllOnes, u"a"},
      {u"abc", 0, u""},
      {nullptr, 5, u""},
      {nullptr, detail::kAllOnes, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count);
    PString s = Make(u"old");
    s.Set(c.text, c.count);
    EXPECT_EQ(s.value, c.want);
  }
}

TEST(PString, AddIntWritesPlainDecimal) {
  struct Case {
    int64_t number;
    std::u16string want;
  } cases[] = {
      {0, u"x0"},
      {-42, u"x-42"},
      {7, u"x7"},
      {INT64_MAX, u"x9223372036854775807"},
      {INT64_MIN, u"x-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    PString s = Make(u"x");
    // INT64_MIN has no positive counterpart in 64 bits, so negating the number before writing its
    // digits would overflow.
    s.AddInt(c.number);
    EXPECT_EQ(s.value, c.want);
  }
}

TEST(PString, ReplaceAllNeverSearchesInsertedText) {
  // The search resumes after each replacement, so aaa with a to aa ends at six units. Matches are
  // taken from the left without overlap: aaaa with aa to b gives bb.
  struct Case {
    std::u16string value, search, replacement, want;
  } cases[] = {
      {u"abcabc", u"bc", u"", u"aa"},  {u"aaa", u"a", u"aa", u"aaaaaa"},
      {u"xyx", u"x", u"xx", u"xxyxx"}, {u"abc", u"z", u"q", u"abc"},
      {u"aaaa", u"aa", u"b", u"bb"},   {u"abc", u"abc", u"", u""},
      {u"abc", u"", u"q", u"abc"},  // an empty search would match everywhere: no change
      {u"", u"a", u"b", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
    PString s = Make(c.value);
    s.ReplaceAll(c.search.c_str(), c.replacement.c_str());
    EXPECT_EQ(s.value, c.want);
  }
}

TEST(PString, TrimRemovesOnlyTheGivenUnitsAtBothEnds) {
  struct Case {
    std::u16string value;
    const char16_t* set;  // null: Trim()
    std::u16string want;
  } cases[] = {
      {u"  a b  ", nullptr, u"a b"}, {u"   ", nullptr, u""},      {u"\ta ", nullptr, u"\ta"},
      {u"", nullptr, u""},           {u"xyabcyx", u"xy", u"abc"}, {u"xyxy", u"xy", u""},
      {u" abc ", u"", u" abc "},     {u"axa", u"x", u"axa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
    PString s = Make(c.value);
    // Trim removes spaces but not the tab. An empty set is a different case from null and removes
    // nothing.
    if (c.set == nullptr) {
      s.Trim();
    } else {
      s.TrimChars(c.set);
    }
    EXPECT_EQ(s.value, c.want);
  }
  PString s = Make(u"--a-b--");
  s.TrimChar(u'-');
  EXPECT_EQ(s.value, u"a-b");
}

TEST(PString, CompareIsUnsignedUnitOrder) {
  struct Case {
    std::u16string a, b;
    int32_t want;
  } cases[] = {
      {u"a", u"ab", -1},
      {u"ab", u"a", 1},
      {u"B", u"a", -1},
      {u"b", u"a", 1},
      {u"abc", u"abc", 0},
      {u"", u"", 0},
      {u"", u"a", -1},
      {u"\uFFFF", u"a", 1},  // no sign trouble above 0x7FFF
      {std::u16string(u"a\0b", 3), std::u16string(u"a\0c", 3), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a.begin(), c.a.end()) + " vs " +
                 std::string(c.b.begin(), c.b.end()));
    EXPECT_EQ(Make(c.a).Compare(c.b), c.want);
  }
}

TEST(PString, SearchesReportNotFoundAsAllOnes) {
  const PString s = Make(u"abca");
  // An empty search matches at its start position up to and including the length, 4 here; 5 lies
  // beyond it.
  EXPECT_EQ(s.FindStr(u"", 2), 2u);
  EXPECT_EQ(s.FindStr(u"", 4), 4u);
  EXPECT_EQ(s.FindStr(u"", 5), detail::kAllOnes);
  EXPECT_EQ(s.FindStr(u"ca", 0), 2u);
  EXPECT_EQ(s.FindStr(u"ca", 3), detail::kAllOnes);
  EXPECT_EQ(s.FindChr(u'a', 1), 3u);
  EXPECT_EQ(s.FindChr(u'a', 4), detail::kAllOnes);
  EXPECT_EQ(s.FindFirstOf(u"cb", 0), 1u);
  EXPECT_EQ(s.FindFirstOf(u"", 0), detail::kAllOnes);
  EXPECT_EQ(s.RFindChr(u'a', detail::kAllOnes), 3u);
  // The search runs backwards from the given position, so from 2 the unit at 3 is out of reach and
  // index 0 is found.
  EXPECT_EQ(s.RFindChr(u'a', 2), 0u);
  EXPECT_EQ(s.RFindChr(u'z', detail::kAllOnes), detail::kAllOnes);
  EXPECT_EQ(Make(u"").RFindChr(u'a', detail::kAllOnes), detail::kAllOnes);
}

TEST(PString, CaseMappingTouchesAsciiLettersOnly) {
  // The last four units border the letter ranges: [ follows Z, ` precedes a, { follows z and @
  // precedes A. A range off by one would change one of them.
  PString s = Make(u"abcXYZ\u00E4\u00C4\u0101[`{@");
  s.ToUpper();
  EXPECT_EQ(s.value, u"ABCXYZ\u00E4\u00C4\u0101[`{@");
  s.ToLower();
  EXPECT_EQ(s.value, u"abcxyz\u00E4\u00C4\u0101[`{@");
}

TEST(PString, ReverseSwapsSurrogateUnitsToo) {
  PString s = Make(u"a\xD83D\xDE00z");
  s.Reverse();
  EXPECT_EQ(s.value,
            u"z\xDE00\xD83D"
            u"a");
}

TEST(PString, EditsOutsideTheValueChangeNothing) {
  PString s = Make(u"abc");
  s.Replace(4, 1, u"x");
  s.ReplaceChr(4, u'x');
  s.Erase(4, 1);
  EXPECT_EQ(std::u16string(s.Insert(4, u"x")), u"abc");
  EXPECT_EQ(s.value, u"abc");
  s.Replace(1, detail::kAllOnes, u"XY");
  EXPECT_EQ(s.value, u"aXY");
  // Position 3 equals the length and still counts as inside, so the text is appended; position 4
  // on abc above was refused.
  s.Replace(3, 5, u"!");
  EXPECT_EQ(s.value, u"aXY!");
}

}  // namespace
}  // namespace korvelan
