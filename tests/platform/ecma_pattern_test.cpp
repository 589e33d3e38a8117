// The ECMAScript-to-PCRE2 pattern translator: what it accepts, refuses and writes.
#include "platform/ecma_pattern.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace korvelan::platform {
namespace {

// Feeds ECMAScript patterns to the translator and checks which it accepts, which it refuses, and
// the exact PCRE2 text it writes. The tests call a local three-argument wrapper of the same name,
// which splits the result into text and group count and leaves both outputs alone when a pattern
// is refused. The text is compared unit by unit, so a different spelling of an equivalent pattern
// fails as well.
bool TranslateEcmaPattern(std::u16string_view pattern, std::u16string* out, uint32_t* groups) {
  EcmaTranslation translation;
  if (!platform::TranslateEcmaPattern(pattern, &translation)) return false;
  *out = translation.pcre;
  *groups = translation.groups;
  return true;
}

struct Verdict {
  const char16_t* pattern;
  bool accepted;
};

TEST(EcmaPattern, AcceptsEcmaScriptSyntax) {
  const Verdict cases[] = {
      {u"abc", true},
      {u"a|b|", true},
      {u"(a)(?:b)(?=c)(?!d)(?<=e)(?<!f)", true},
      {u"a*b+c?d*?e+?f??", true},
      {u"a{2}b{2,}c{2,3}?", true},
      {u"x{65535}", true},
      {u"a{", true},  // a brace that starts no quantifier is literal
      {u"a{1", true},
      {u"a{1,x}", true},
      {u"a{,2}", true},
      {u"}]", true},
      {u"[]", true},
      {u"[^]", true},
      {u"[a-]", true},
      {u"[-a]", true},
      {u"[a-\\d]", true},  // a class escape at a range end: both and the dash
      {u"\\8\\9", true},
      {u"\\Z\\h\\e\\Q\\E\\G\\R\\X\\p\\y", true},
      {u"\\c", true},
      {u"\\c1[\\c1][\\c_]", true},
      {u"\\k", true},  // no named groups: the letter k
      {u"(?<name>a)\\k<name>", true},
      {u"(?<$_\u00e9\u00aa\u2118a\u00b7\u200c\u200d>a)", true},
      {u"(?<\\u0041>a)\\k<A>", true},  // one name, two spellings
      {u"(?<A>a)\\k<\\u{0041}>", true},
      {u"(?<\xD801\xDC00>a)\\k<\\uD801\\uDC00>\\k<\\u{10400}>", true},  // U+10400
      {u"(?<a\xD835\xDFD8>a)", true},                                   // U+1D7D8 goes on a name
      {u"\\k<later>(?<later>a)", true},
      {u"(?=a)*(?!b)+", true},  // lookaheads may be quantified
      {u"\\u{41}", true},       // u repeated 41 times
      {u"\\1(a)", true},        // forward reference
      {u"\\0\\00\\012", true},
      {u"()", true},
      {u"", true},
  };
  for (const Verdict& c : cases) {
    std::u16string out;
    uint32_t groups = 0;
    SCOPED_TRACE(std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)));
    EXPECT_EQ(TranslateEcmaPattern(c.pattern, &out, &groups), c.accepted);
  }
}

TEST(EcmaPattern, RefusesWhatEcmaScriptRejectsAndPcreOnlySyntax) {
  const char16_t* const cases[] = {
      u"a++",
      u"a*+",
      u"a?+",
      u"a**",
      u"a{2}{3}",
      u"*a",
      u"|+",
      u"(*)",
      u"^*",
      u"$+",
      u"\\b*",
      u"\\B{2}",
      u"(?<=a)*",
      u"(?<!a)+",
      u"{1}",
      u"x{2,1}",
      u"x{65536}",
      u"(?>a)",
      u"(?i)a",
      u"(?i:a)",
      u"(?#c)",
      u"(?R)",
      u"(?1)",
      u"(?P<n>a)",
      u"(?|a|b)",
      u"(?&n)",
      u"\\A",
      u"\\z",
      u"\\K",
      u"[\\A]",
      u"(a",
      u"a)",
      u"[a",
      u"[b-a]",
      u"\\",
      u"(?<n>a)(?<n>b)",
      u"(?<n>a)\\k<m>",
      u"(?<n>a)\\k",
      u"(?<n>a)[\\k]",
      u"(?<>a)",
      u"(?<1a>b)",
      u"(?<a\u20acx>x)",
      u"(?<\xD835\xDFD8>a)",  // U+1D7D8 does not start one
      u"(?<\\u{1D7D8}>a)",
      u"(?<\u00b7>a)",
      u"(?<\u200c>a)",
      u"(?<a\\uD835>a)",  // a lone surrogate
      u"(?<a\xD835>a)",
      u"(?<a\\uD835\xDFD8>a)",  // half of a pair escaped
      u"(?<a\\u{110000}>a)",
      u"(?<a\\u{}>a)",
      u"(?<a\\u004>a)",
      u"(?<\\x41>a)",
      u"(?<a\\>a)",
      u"(?<a b>a)",
      u"(?<A>a)(?<\\u0041>b)",  // one name twice
      u"(?<ab>a)\\k<a\\u0063>",
  };
  for (const char16_t* pattern : cases) {
    std::u16string out;
    uint32_t groups = 0;
    SCOPED_TRACE(std::string(pattern, pattern + std::char_traits<char16_t>::length(pattern)));
    EXPECT_FALSE(TranslateEcmaPattern(pattern, &out, &groups));
  }
}

TEST(EcmaPattern, RefusesDeepNestingWithoutDeepRecursion) {
  std::u16string deep(kMaxEcmaNesting + 1, u'(');
  deep += u'a';
  deep.append(kMaxEcmaNesting + 1, u')');
  std::u16string out;
  uint32_t groups = 0;
  EXPECT_FALSE(TranslateEcmaPattern(deep, &out, &groups));
  std::u16string huge(1'000'000, u'(');  // would overflow the stack if followed all the way
  EXPECT_FALSE(TranslateEcmaPattern(huge, &out, &groups));
  std::u16string fine(kMaxEcmaNesting, u'(');
  fine += u'a';
  fine.append(kMaxEcmaNesting, u')');
  EXPECT_TRUE(TranslateEcmaPattern(fine, &out, &groups));
  EXPECT_EQ(groups, static_cast<uint32_t>(kMaxEcmaNesting));
  // Parentheses in a class or behind a backslash open nothing; every kind of group counts.
  std::u16string mixed;
  for (int i = 0; i < kMaxEcmaNesting; ++i)
    mixed += i % 3 == 0 ? u"(?:" : i % 3 == 1 ? u"(?=" : u"(";
  mixed += u"[(]\\(";
  for (int i = 0; i < kMaxEcmaNesting; ++i) mixed += u')';
  EXPECT_TRUE(TranslateEcmaPattern(mixed, &out, &groups));
  EXPECT_FALSE(TranslateEcmaPattern(u"(?:" + mixed + u")", &out, &groups));
}

TEST(EcmaPattern, NotesUnevenAlternations) {
  const Verdict cases[] = {
      {u"a|b", false},
      {u"cat|dog|bird", false},  // at the top level the lengths do not matter
      {u"a|", true},
      {u"|a", true},
      {u"(a|)b*a", true},
      {u"(?:aa|a)a*a", true},
      {u"x(?:a|b{2})", true},
      {u"(?:a|bc?)", true},
      {u"(?:a*|b)", true},
      {u"(?:a|\\b)", true},  // the boundary matches nothing
      {u"(a|\\1)", true},    // a reference may match anything
      {u"((?:a|b)c|(d)e)", false},
      {u"(?:ab|b{2}|[xy].)+", false},
      {u"(?:(?:a|)b)", true},
      {u"a?b*", false},
  };
  for (const Verdict& c : cases) {
    SCOPED_TRACE(std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)));
    EcmaTranslation translation;
    ASSERT_TRUE(platform::TranslateEcmaPattern(c.pattern, &translation));
    EXPECT_EQ(translation.unevenAlternation, c.accepted);
  }
}

TEST(EcmaPattern, CountsTheNestingItWrites) {
  const std::pair<const char16_t*, uint32_t> cases[] = {
      {u"a", 0},  {u"(a)", 1},  {u"(?:(a))", 2}, {u"(a)\\1", 1}, {u"(a?)*", 2}, {u"(?:a?)*", 3},
      {u".?", 1}, {u"(.*)", 2}, {u"(?:.?)*", 4}, {u".+", 0},     {u".*x", 0},
  };
  for (const auto& [pattern, nesting] : cases) {
    EcmaTranslation translation;
    ASSERT_TRUE(platform::TranslateEcmaPattern(pattern, &translation));
    EXPECT_EQ(translation.nesting, nesting)
        << std::string(translation.pcre.begin(), translation.pcre.end());
  }
}

struct Translation {
  const char16_t* pattern;
  const char16_t* pcre;
  // Counts the groups of the ECMAScript pattern only: "(y?)+(z)" gives 2 although the written text
  // has a third, hidden one.
  uint32_t groups;
};

void ExpectTranslations(std::span<const Translation> cases) {
  for (const Translation& c : cases) {
    std::u16string out;
    uint32_t groups = 99;
    SCOPED_TRACE(std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)));
    ASSERT_TRUE(TranslateEcmaPattern(c.pattern, &out, &groups));
    EXPECT_EQ(out, c.pcre);
    EXPECT_EQ(groups, c.groups);
  }
}

TEST(EcmaPattern, WritesEveryConstructExplicitly) {
  const Translation cases[] = {
      {u"ab_9", u"ab_9", 0},
      {u".", u"[\\u0000-\\u0009\\u000b\\u000c\\u000e-\\u2027\\u202a-\\uffff]", 0},
      {u"\\s",
       u"[\\u0009-\\u000d\\u0020\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f"
       u"\\u205f\\u3000\\ufeff]",
       0},
      {u"\\d\\W[0-9][^\\W]\\w", u"[0-9]\\W[0-9]\\w\\w", 0},  // PCRE2's own \w, \W and \D
      {u"[\\d_]\\w", u"[0-9_]\\w", 0},
      {u"[^\\d\\s-z]",
       u"[\\u0000-\\u0008\\u000e-\\u001f\\u0021-\\u002c\\u002e\\u002f\\u003a-y"
       u"\\u007b-\\u009f"
       u"\\u00a1-\\u167f\\u1681-\\u1fff\\u200b-\\u2027\\u202a-\\u202e"
       u"\\u2030-\\u205e\\u2060-\\u2fff\\u3001-\\ufefe\\uff00-\\uffff]",
       0},
      {u"[]", u"[^\\u0000-\\uffff]", 0},
      {u"[^]", u"[\\u0000-\\uffff]", 0},
      {u"[\\b]", u"[\\u0008]", 0},
      {u"a\\Z\\h", u"aZh", 0},
      {u"\\8", u"8", 0},
      {u"(a)\\1", u"(a)(?:\\g{1})", 1},
      {u"\\1(a)", u"(?:\\g{1})(a)", 1},
      {u"\\2(a)", u"\\u0002(a)", 1},  // no group 2: octal
      {u"(a)\\10", u"(a)\\u0008", 1},
      {u"\\0", u"\\u0000", 0},
      {u"\\08", u"\\u00008", 0},
      {u"\\101\\477", u"A\\'7", 0},
      {u"\\x41\\x4", u"Ax4", 0},
      {u"\\u0041\\u004", u"Au004", 0},
      {u"\\uD83D\\uDE00", u"\xD83D\xDE00", 0},
      {u"\\cJ\\cj", u"\\u000a\\u000a", 0},
      {u"\\c-", u"\\\\c\\-", 0},
      {u"[\\c1]", u"[\\u0011]", 0},
      {u"\\t\\n\\v\\f\\r", u"\\u0009\\u000a\\u000b\\u000c\\u000d", 0},
      {u"a.b*c+?d{2,3}e{4,}",
       u"a[\\u0000-\\u0009\\u000b\\u000c\\u000e-\\u2027\\u202a-\\uffff]b*"
       u"c+?d{2,3}e{4,}",
       0},
      {u"x{,2}", u"x\\{\\,2\\}", 0},
      {u"(?<year>\\d)(?<m>x)\\k<m>", u"([0-9])(x)(?:\\g{2})", 2},
      {u"(?:a)(?=b)(?!c)(?<=d)(?<!e)", u"(?:a)(?=b)(?!c)(?<=d)(?<!e)", 0},
      {u"^a$|\\bb\\B", u"^a$|\\bb\\B", 0},
      {u"(a*)*(b)?(c?)+", u"(?:(a*)(?C{1}))*(b)?()(?:(c?)(?C{4,3}))+",
       3},  // only a group that may match empty
      {u"(y?)*?", u"(?:(y?)(?C{1}))*?", 1},
      // A minimum of one: a hidden group marks where the loop starts.
      {u"(y?)+(z)", u"()(?:(y?)(?C{2,1}))+(z)", 2},
      // A non-capturing group: a hidden group holds the iteration.
      {u"(?:|a)*(b)", u"(?:((?:|a))(?C{1}))*(b)", 1},
      {u"(?=(a))*(?=b)?(?!c)+", u"(?=(a)){0}(?=b){0}(?!c)", 1},
      {u"(a?){2,}", u"(a?){2,}", 1},  // a minimum of two is left to PCRE2
      {u"\u00e9\u4e2d", u"\u00e9\u4e2d", 0},
  };
  ExpectTranslations(cases);
}

// A group that can match nothing runs once, or never without a minimum: beyond the minimum
// ECMAScript rejects its every iteration, and each required one ends as the first.
TEST(EcmaPattern, WritesAQuantifiedGroupOfNoLengthOnceOrNever) {
  const Translation cases[] = {
      {u"()?", u"(){0}", 1},
      {u"(?<n>){0,65535}", u"(){0}", 1},
      {u"(?:\\b|$)*", u"(?:(?:\\b|$)){0}", 0},  // of several branches: see below
      {u"(){2,}", u"()", 1},
      {u"(?:(?=a)()){3}", u"(?:(?=a)())", 1},
      {u"(?=a)+(?!b){2}", u"(?=a)(?!b)", 0},
      {u"(?<=a()?)b", u"(?<=a(){0})b", 1},
      {u"(a{0})+", u"(a{0})", 1},
  };
  ExpectTranslations(cases);
}

// PCRE2's anchoring check looks past a group that never runs into its second branch; in a group
// of one branch it skips it whole.
TEST(EcmaPattern, WrapsAGroupThatNeverRunsWithSeveralBranches) {
  const Translation cases[] = {
      {u"(?:a|^b){0}c", u"(?:(?:a|^b)){0}c", 0},
      {u"(x|^y){0}z", u"(?:(x|^y)){0}z", 1},
      {u"(?=a|^b)?c", u"(?:(?=a|^b)){0}c", 0},
      {u"(?:a|^b){0,0}?c", u"(?:(?:a|^b)){0,0}?c", 0},
      {u"(?:^b){0}(?:(?:a|^b)c){0}", u"(?:^b){0}(?:(?:a|^b)c){0}", 0},  // one branch each
  };
  ExpectTranslations(cases);
}

// A lookbehind runs from right to left in ECMAScript, so the captures of a counted group are the
// leftmost iteration's: the captured copy first, then the others without captures.
TEST(EcmaPattern, WritesTheCapturedIterationOfALookbehindFirst) {
  const Translation cases[] = {
      {u"(?<=(\\d){2})c", u"(?<=([0-9])(?:[0-9]))c", 1},
      {u"(?<=((a)|b){3})", u"(?<=((a)|b)(?:(?:a)|b){2})", 2},
      {u"(?<=(?:(?<n>a)|b){2,2})", u"(?<=(?:(a)|b)(?:(?:a)|b))", 1},
      {u"(?<!x(a){2})", u"(?<!x(a)(?:a))", 1},
      {u"(?<=(?<=(a){2}))", u"(?<=(?<=(a)(?:a)))", 1},
      // Without captures, and in a lookahead, which runs forwards, the count stays.
      {u"(?<=(?:ab){2})", u"(?<=(?:ab){2})", 0},
      {u"(?<=(?=(a){2}))", u"(?<=(?=(a){2}))", 1},
      {u"(a){2}", u"(a){2}", 1},
  };
  ExpectTranslations(cases);
}

// The compact form: classes and the bodies of groups that PCRE2 would write out for each count
// stand once in a DEFINE group, alternatives of literal units share their prefixes.
TEST(EcmaPattern, WritesTheCompactFormForSize) {
  struct Compact {
    const char16_t* pattern;
    const char16_t* pcre;
    bool uneven;
  };
  const Compact cases[] = {
      {u".a.",
       u"(?1)a(?1)(?(DEFINE)([\\u0000-\\u0009\\u000b\\u000c\\u000e-\\u2027\\u202a-\\uffff]))",
       false},
      {u"[]\\d[^]*", u"(?1)\\d(?:(?2)+)?(?(DEFINE)([^\\u0000-\\uffff])([\\u0000-\\uffff]))", false},
      {u"(?:ab){8192}", u"(?:(?1)){8192}(?(DEFINE)(ab))", false},
      {u"(ab){2}(c)(?:x|y){2,}", u"((?3)){2}(c)(?:(?4)){2,}(?(DEFINE)(ab)(x|y))", false},
      {u"(?:(a)b){2}(?:ab)+(?:a?)?", u"(?:(a)b){2}(?:ab)+(?:((?:a?))(?C{2}))?",
       false},  // as they are
      {u"cat|category|dog", u"cat(?:|egory)|dog", true},
      {u"x(?:ab|ac|ad)", u"x(?:a(?:b|c|d))", false},
      // One that ends keeps its place among those that share its next unit.
      {u"ab|a|abc|ac", u"a(?:b||bc|c)", true},
      {u"a|a|b", u"a|b", false},  // the second a would match as the first did
      {u"(?:a|b\\.)", u"(?:a|b\\.)", true},
      {u"a|\\b", u"a|\\b", true},  // not literal units
  };
  for (const Compact& c : cases) {
    SCOPED_TRACE(std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)));
    EcmaTranslation translation;
    ASSERT_TRUE(platform::TranslateEcmaPattern(c.pattern, &translation, PatternForm::kCompact));
    EXPECT_EQ(translation.pcre, c.pcre);
    EXPECT_EQ(translation.unevenAlternation, c.uneven);
  }
  EcmaTranslation translation;
  ASSERT_TRUE(platform::TranslateEcmaPattern(u"(ab){2}(c)", &translation, PatternForm::kCompact));
  EXPECT_EQ(translation.groupNumbers, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(translation.nesting, 2u);
}

// PCRE2's JIT misreads a class with units above 255 that may match nothing when the rest of the
// pattern may match nothing too: such a class is written under a quantifier with a minimum of
// 1, in an optional group.
TEST(EcmaPattern, WritesAWideClassThatMayEndTheMatchAsAnOptionalGroup) {
  const Translation cases[] = {
      {u"[b\\u0100]?", u"(?:[b\\u0100])?", 0},
      {u"[b\\u0100]??", u"(?:[b\\u0100])??", 0},
      {u"[b\\u0100]*", u"(?:[b\\u0100]+)?", 0},
      {u"[b\\u0100]*?", u"(?:[b\\u0100]+?)??", 0},
      {u"[b\\u0100]{0,1}", u"(?:[b\\u0100])?", 0},
      {u"[b\\u0100]{0,1}?", u"(?:[b\\u0100])??", 0},
      {u"[b\\u0100]{0,3}", u"(?:[b\\u0100]{1,3})?", 0},
      {u"[b\\u0100]{0,3}?", u"(?:[b\\u0100]{1,3}?)??", 0},
      {u"[b\\u0100]{0,}", u"(?:[b\\u0100]+)?", 0},
      {u"[b\\u0100]{0,}?", u"(?:[b\\u0100]+?)??", 0},
      {u"aaaa\\S?$",
       u"aaaa(?:[\\u0000-\\u0008\\u000e-\\u001f\\u0021-\\u009f\\u00a1-\\u167f"
       u"\\u1681-\\u1fff\\u200b-\\u2027\\u202a-\\u202e\\u2030-\\u205e\\u2060-\\u2fff"
       u"\\u3001-\\ufefe\\uff00-\\uffff])?$",
       0},
      {u"(\\W*)", u"((?:\\W+)?)", 1},
      {u"[]*[^]?", u"(?:[^\\u0000-\\uffff]+)?(?:[\\u0000-\\uffff])?", 0},
      // What may follow such a class and still match nothing.
      {u"[b\\u0100]?b?(?:c|)\\b(?=d)(e*)", u"(?:[b\\u0100])?b?(?:c|)\\b(?=d)(e*)", 1},
      {u"(?:a[b\\u0100]?)*", u"(?:a(?:[b\\u0100])?)*", 0},
      {u"(?:a[b\\u0100]?|bc)", u"(?:a(?:[b\\u0100])?|bc)", 0},
      {u"(?=a[b\\u0100]?)b", u"(?=a(?:[b\\u0100])?)b", 0},  // the assertion's own end
      // A unit needed behind it, in its branch or behind its group, leaves it as it is.
      {u"[b\\u0100]*c", u"[b\\u0100]*c", 0},
      {u"(?:a[b\\u0100]?|b)c", u"(?:a[b\\u0100]?|b)c", 0},
      {u"([b\\u0100]*?)(?:c|dd)", u"([b\\u0100]*?)(?:c|dd)", 1},
      {u"[b\\u0100]?[b\\u0100]+", u"[b\\u0100]?[b\\u0100]+", 0},
      // A class within 0 to 255, a single unit, a minimum of 1 and no repetition stay as they are.
      {u"[b-z]?\\d*\\u0100?", u"[b-z]?[0-9]*\u0100?", 0},
      {u"[b\\u0100]+[b\\u0100]{1,2}[b\\u0100]{2}?", u"[b\\u0100]+[b\\u0100]{1,2}[b\\u0100]{2}?", 0},
      {u"[b\\u0100]{0}", u"[b\\u0100]{0}", 0},
  };
  ExpectTranslations(cases);
}

}  // namespace
}  // namespace korvelan::platform
