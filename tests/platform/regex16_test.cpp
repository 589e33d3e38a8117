// The PCRE2-based matcher: ECMAScript semantics over 16-bit units, limits and the JIT fallback.
#include "platform/regex16.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ecma_pattern.h"

namespace korvelan::platform {
namespace {

// "start-end" for each group, "-" for a group that took no part; or "no match" / "gave up".
std::string Matches(const char16_t* pattern, std::u16string_view subject, size_t start = 0,
                    Regex16::Mode mode = Regex16::Mode::kSearch) {
  Regex16 regex;
  // A pattern that does not compile gives "refused", so it cannot be mistaken for a pattern that
  // merely found nothing.
  if (!regex.Compile(pattern, mode)) return "refused";
  std::vector<RegexGroup> groups;
  switch (regex.Search(subject, start, &groups)) {
    case RegexResult::kNoMatch:
      return "no match";
    case RegexResult::kGaveUp:
      return "gave up";
    case RegexResult::kMatch:
      break;
  }
  std::string out;
  // The first entry is the whole match and the capture groups follow in order: "(a)|b" on "b"
  // gives "0-1 -".
  for (const RegexGroup& g : groups) {
    if (!out.empty()) out += ' ';
    out += g.matched ? std::to_string(g.start) + "-" + std::to_string(g.end) : "-";
  }
  return out;
}

struct Case {
  const char* name;
  const char16_t* pattern;
  std::u16string subject;
  std::string want;
  // The search begins here, but the subject is still seen from its beginning.
  size_t start = 0;
};

template <size_t N>
void ExpectMatches(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Matches(c.pattern, c.subject, c.start), c.want);
  }
}

TEST(Regex16, EcmaScriptSemantics) {
  const Case cases[] = {
      {"literal", u"a", u"ba", "1-2"},
      {"leftmost alternative, not longest", u"a|ab", u"ab", "0-1"},
      {"unset group", u"(a)|b", u"b", "0-1 -"},
      {"lazy", u"a+?", u"aaa", "0-1"},
      {"^ only at the start", u"^b", u"ab", "no match"},
      {"$ only at the very end", u"b$", u"b\n", "no match"},
      {"dot excludes line terminators", u".", u"\n\r\u2028\u2029", "no match"},
      {"dot takes NEL and other units", u"..", u"\u0085\uFFFF", "0-2"},
      {"\\s takes NBSP, BOM and ideographic space", u"\\s\\s\\s", u"\u00A0\uFEFF\u3000", "0-3"},
      {"\\s excludes NEL and U+180E", u"\\s", u"\u0085\u180E", "no match"},
      {"\\w is ASCII", u"\\w", u"\u00E9", "no match"},
      {"word boundary", u"\\bfoo\\b", u"a foo.", "2-5"},
      {"[^] takes everything", u"[^]", u"\n", "0-1"},
      {"[] takes nothing", u"[]|b", u"ab", "1-2"},
      {"back-reference", u"(a)\\1", u"aa", "0-2 0-1"},
      {"forward reference matches empty", u"\\1(a)", u"a", "0-1 0-1"},
      {"unset back-reference matches empty", u"(a)?b\\1", u"b", "0-1 -"},
      {"braces without quantifier", u"a{,2}", u"a{,2}", "0-5"},
      {"identity escape", u"\\Z\\h", u"Zh", "0-2"},
      {"lookahead keeps its capture", u"(?=(a))a", u"a", "0-1 0-1"},
      {"negative lookahead", u"a(?!b)", u"aba", "2-3"},
      {"fixed lookbehind", u"(?<=a)b", u"ab", "1-2"},
      {"surrogates are two units", u"\xD83D", u"\U0001F600", "0-1"},
      {"dot takes half a pair", u"^.$", u"\U0001F600", "no match"},
      {"named group", u"(?<x>a)\\k<x>", u"aa", "0-2 0-1"},
      {"empty iteration is rejected", u"(a*)*", u"b", "0-0 -"},
      {"empty last iteration is rejected", u"(\\w*)*", u"ab", "0-2 0-2"},
      {"empty optional group is unset", u"(a*)?", u"b", "0-0 -"},
      {"empty iteration after the first", u"(a?)+", u"aa", "0-2 1-2"},
      {"empty first iteration is kept", u"(a?)+b", u"b", "0-1 0-0"},
      {"empty iteration of a non-capturing group", u"(?:|a)*", u"a", "0-1"},
      {"quantified lookahead never runs", u"(?=(a))*a", u"a", "0-1 -"},
      {"repeated unset reference", u"(b)?x\\1+", u"x", "0-1 -"},
      {"lookahead before an optional unit", u"(?=a)b?a", u"a", "0-1"},
      // Behind a group whose branches can match nothing or different lengths.
      {"empty branch before a repeat", u"(a|)b*a", u"ac", "0-1 0-0"},
      {"empty second branch", u"(?:x|)y*x", u"xz", "0-1"},
      {"empty branch, longer first", u"(?:ab|)c*a", u"abz", "0-1"},
      {"empty first branch", u"(?:|ab)b*b", u"ab", "1-2"},
      {"branches of two lengths", u"(?:aa|a)a*a", u"aa", "0-2"},
      {"lazy loop with empty iterations", u"(a*)*?b", u"ab", "0-2 0-1"},
      // A class with units above 255 that may match nothing, behind like units, at the end.
      {"optional dot behind four units", u"aaaa.?", u"aaaa", "0-4"},
      {"optional dot after a start", u"aaaa.?", u"baaaa", "1-5"},
      {"white space run behind four units", u"----\\s*", u"----", "0-4"},
      {"optional dot behind a repeated class", u"[ab]{4}.?", u"abab", "0-4"},
      {"lazy dot run", u"[ab]b{2}[ab].*?", u"abba", "0-4"},
      {"bounded run in a group", u"(aaaa[b\\u0100]{0,2})$", u"aaaa", "0-4 0-4"},
      {"greedy bounded run first", u"(\\S{0,2})(\\S*)", u"abcd", "0-4 0-2 2-4"},
      {"lazy bounded run first", u"(\\S{0,2}?)(\\S?\?)$", u"ab", "0-2 0-1 1-2"},
      {"start offset", u"a", u"aa", "1-2", 1},
      {"^ not at a start offset", u"^a", u"aa", "no match", 1},
      {"boundary sees the unit before the offset", u"\\ba", u"xa", "no match", 1},
      {"start beyond the subject", u"", u"a", "no match", 2},
      {"empty match at the end", u"", u"a", "1-1", 1},
  };
  ExpectMatches(cases);
}

// Pins where results depart from ECMAScript, so that a change in the engine or in the pattern
// translation shows up here. In the first case the round on "a" captures 0-1, the next takes "b",
// and the old capture remains. The text after each check is printed only on failure.
TEST(Regex16, KnownDifferencesFromEcmaScript) {
  // ECMAScript resets captures at each iteration: it gives "0-2 -".
  EXPECT_EQ(Matches(u"(?:(a)|b)+", u"ab"), "0-2 0-1") << "CapturesKeptAcrossIterations";
  // ECMAScript rejects the empty third iteration: "0-2 1-2".
  EXPECT_EQ(Matches(u"(a?){2,}", u"aa"), "0-2 2-2") << "EmptyIterationAfterMinimumOfTwo";
  // ECMAScript goes on after the empty first iteration: "0-1".
  EXPECT_EQ(Matches(u"(?:\\s*?|a)+", u" "), "0-0") << "EmptyFirstIterationEndsTheLoop";
  // ECMAScript allows any lookbehind.
  EXPECT_EQ(Matches(u"(?<=a+)b", u"aab"), "refused") << "VariableLengthLookbehindRefused";
  EXPECT_EQ(Matches(u"(a)(?<=\\1)", u"aa"), "refused") << "BackReferenceInLookbehindRefused";
}

TEST(Regex16, WholeModeNeedsTheWholeSubject) {
  // The match must begin at 0 and end at the subject's length.
  const auto whole = [](const char16_t* pattern, std::u16string_view subject) {
    return Matches(pattern, subject, 0, Regex16::Mode::kWhole);
  };
  EXPECT_EQ(whole(u"a|ab", u"ab"), "0-2");  // backtracks into the second alternative
  EXPECT_EQ(whole(u"a", u"ab"), "no match");
  EXPECT_EQ(whole(u"b", u"ab"), "no match");
  // The lookahead holds, but it consumes nothing: the match would end at 1, short of the length 2.
  EXPECT_EQ(whole(u"a(?=b)", u"ab"), "no match");
  EXPECT_EQ(whole(u"", u""), "0-0");
  EXPECT_EQ(whole(u"[0-9]+", u"123"), "0-3");
}

TEST(Regex16, PathologicalPatternGivesUp) {
  // The final b keeps "$" from holding after the run, so a backtracking matcher tries the ways to
  // divide the run. For "(a+)+" a run of 40 units has 2^39 divisions, which makes a limit
  // necessary. "gave up" must stay distinct from "no match", since the search was not completed.
  const std::u16string subject = std::u16string(40, u'a') + u"b";
  EXPECT_EQ(Matches(u"(a+)+$", subject), "gave up");
  EXPECT_EQ(Matches(u"(?:a|a)*$", subject), "gave up");
  // Rejecting empty iterations makes nested loops explore every split of the run.
  EXPECT_EQ(Matches(u"(a*)*$", subject), "gave up");
}

TEST(Regex16, OneSearchHasOneBudget) {
  // Blocks of 22 'a' and a 'b': the first start positions of each block take millions of steps,
  // each within what one attempt may take, together far more than one search may.
  std::u16string blocks;
  for (int i = 0; i < 900; ++i) blocks += std::u16string(22, u'a') + u'b';
  EXPECT_EQ(Matches(u"(a+)+$", blocks), "gave up");
  EXPECT_EQ(Matches(u"(?:a|a)+$", blocks), "gave up");
  EXPECT_EQ(Matches(u"x|(?:a|a)+$", u"x" + blocks), "0-1") << "a match before the costly part";
  // Costly start positions that stay within the budget: a match found after a long
  // exploration, a match behind such positions, and a match after many of them.
  const std::u16string run(18, u'a');
  EXPECT_EQ(Matches(u"(a+)+c|a{18}", run + u"b"), "0-18 -");
  EXPECT_EQ(Matches(u"(a+)+c|x", run + u"bx"), "19-20 -");
  std::u16string shortBlocks;
  for (int i = 0; i < 900; ++i) shortBlocks += std::u16string(10, u'a') + u'b';
  EXPECT_EQ(Matches(u"(a+)+$", shortBlocks + u"aaa"), "9900-9903 9900-9903");
}

TEST(Regex16, WorkThatGrowsWithTheSquareOfALineIsNoRunaway) {
  // Each start position in the line scans the rest of it; Node finds each within 50 ms.
  const std::u16string line = std::u16string(4860, u'a') + u"\nx";
  EXPECT_EQ(Matches(u"(.*)x", line), "4861-4862 4861-4861");
  EXPECT_EQ(Matches(u"(?:.*)x", line), "4861-4862");
  EXPECT_EQ(Matches(u"([^\\n]*)x", line), "4861-4862 4861-4861");
  EXPECT_EQ(Matches(u"(.*)x", std::u16string(20000, u'a') + u"\nx"), "20001-20002 20001-20001");
  // A log in which every 50th line carries a long payload, and the match is in its last line.
  std::u16string log;
  for (int i = 0; i < 400; ++i) {
    log += i % 50 == 7 ? std::u16string(2500, u'j') : u"INFO request done in 12 ms";
    log += u'\n';
  }
  log += u"ERROR upstream failed after timeout";
  const size_t at = log.size() - 35;  // "ERROR" starts the last line
  const auto span = [](size_t from, size_t to) {
    return std::to_string(from) + "-" + std::to_string(to);
  };
  EXPECT_EQ(Matches(u"(.*)ERROR(.*)timeout", log),
            span(at, log.size()) + " " + span(at, at) + " " + span(at + 5, log.size() - 7));
  // A loop whose body may match empty passes a callout at every start position.
  const std::u16string xs = std::u16string(2'100'000, u'x') + u"c";
  EXPECT_EQ(Matches(u"(?:a|b?)*c", xs), "2100000-2100001");
}

TEST(Regex16, StartUpOptimizationsOffOnlyWhereTheyMissMatches) {
  struct Shape {
    const char16_t* pattern;
    bool unevenBeforeRepeat;
    bool leadingLookahead;
  };
  const Shape shapes[] = {
      {u"(a|)b*a", true, false},
      {u"(?:aa|a)a*a", true, false},
      {u"(?:ab|a)b+(?<!b)", true, false},
      {u"(?:a|b+)c", true, false},  // the repeat inside the group
      {u"a|b*c", false, false},     // top-level branches of their own lengths
      {u"|a*b", true, false},       // but one that is empty
      {u"(?:ab|a)b*", false, false},
      {u"((?:ab|a)b*)", false, false},
      {u"(?:ab|a)b{0,9}a", false, false},
      {u"a*(?:ab|a)a", false, false},
      {u"(?=a)b?a", false, true},
      {u"\\b(?<=c)(?!c)(?=a)b?a", false, true},
      {u"c?(?=a)b?a", false, true},
      {u"x|(?=a)b?a", false, true},
      {u"c(?=a)b?a", false, false},
      {u"(?!a)b?a", false, false},
      // Common patterns that keep the optimizations.
      {u"(?:Mr|Mrs|Ms)\\.", false, false},
      {u"(?:https?|ftp)://[^\\s\"]+", false, false},
      {u"(?:http|https|ftp)://", false, false},
      {u"(?:error|warning|fatal):", false, false},
      {u"\\[worker-(\\d+)\\] (INFO|WARN|DEBUG|ERROR)", false, false},
      {u"needle(?=s)", false, false},
      {u"Z\u00fcrich(?!x)", false, false},
      {u"(?<!\\w)Z\u00fcrich", false, false},
      {u"(?:cat|dog|bird)s?", false, false},
  };
  for (const Shape& shape : shapes) {
    const std::u16string_view p = shape.pattern;
    SCOPED_TRACE(std::string(p.begin(), p.end()));
    EcmaTranslation translation;
    ASSERT_TRUE(TranslateEcmaPattern(p, &translation));
    EXPECT_EQ(translation.unevenBeforeRepeat, shape.unevenBeforeRepeat);
    EXPECT_EQ(translation.leadingLookahead, shape.leadingLookahead);
  }
}

TEST(Regex16, OwnStartUpScanFindsEveryMatch) {
  // Patterns that run without PCRE2's start-up optimizations, searched only where their first
  // units are (and, for ASCII pairs, their first two units).
  const Case cases[] = {
      {"first unit", u"(?:ab|a)b*c", u"xxabbbc", "2-7"},
      {"a pair that PCRE2 would skip", u"(?:ab|a)c*b", u"ab", "0-2"},
      {"a single first unit, then a second one", u"(?:Mr|Mrs)s*\\.", u"MMxMrMrs.", "5-9"},
      {"at the subject's end", u"(?:ab|a)b*", u"xa", "1-2"},
      {"the last unit of a pair", u"(?:ab|ba)b*c", u"aaaabac", "4-7"},
      {"behind a cluster", u"(?:ab|a)b*c", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", "33-35"},
      {"a second unit above 127", u"(?:a\u00e9|a)\u00e9*c", u"xa\u00e9\u00e9c", "1-5"},
      {"a unit above 255 first", u"(?:\u0100|\u0100\u0101)b*c", u"\u00ff\u0100bbc", "1-5"},
      {"unit 255 first", u"(?:\u00ff|\u00ffa)b*c", u"\u0100\u00ffbc", "1-4"},
      {"any unit above 254 first", u"(?:[^a-z]|ab)b*c", u"ab\u4e00c", "2-4"},
      {"a start offset inside a cluster", u"(?:ab|a)b*c", u"acac", "2-4", 1},
      {"no start at all", u"(?:ab|a)b*c", u"xyzbc", "no match"},
      {"a boundary keeps the pairs out", u"\\b(?:ab|a)b*c", u"x ac", "2-4"},
  };
  ExpectMatches(cases);
  // Costly attempts where the scan stops: the budget still holds.
  std::u16string blocks;
  for (int i = 0; i < 900; ++i) blocks += u'x' + std::u16string(21, u'a') + u'b';
  EXPECT_EQ(Matches(u"(?:xa|x)(a+)+$", blocks), "gave up");
  EXPECT_EQ(Matches(u"(?:xa|x)(a+)+b", blocks), "0-23 2-22");
}

TEST(Regex16, TwoHundredLevelsOfGroups) {
  struct Form {
    const char* name;
    std::u16string open, core, close;
    RegexGroup whole;  // of the match in "aa"
  };
  const Form forms[] = {
      {"loops around a?", u"(?:", u"a?", u")*", {0, 2, true}},
      {"loops around .?, which takes a group of its own", u"(?:", u".?", u")*", {0, 2, true}},
      {"capturing loops around a?", u"(", u"a?", u")*", {0, 2, true}},
      {"capturing groups", u"(", u"a", u")", {0, 1, true}},
      {"lookaheads", u"(?=", u"a", u")", {0, 0, true}},
      {"empty branches", u"(?:", u"a", u"|)", {0, 1, true}},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    std::u16string pattern;
    for (int i = 0; i < kMaxEcmaNesting; ++i) pattern += f.open;
    pattern += f.core;
    for (int i = 0; i < kMaxEcmaNesting; ++i) pattern += f.close;
    Regex16 regex;
    ASSERT_TRUE(regex.Compile(pattern));
    std::vector<RegexGroup> groups;
    ASSERT_EQ(regex.Search(u"aa", 0, &groups), RegexResult::kMatch);
    EXPECT_EQ(groups[0].start, f.whole.start);
    EXPECT_EQ(groups[0].end, f.whole.end);
    EXPECT_FALSE(regex.Compile(f.open + pattern + f.close)) << "one level more";
  }
  // The translation's groups at their deepest: loops that may match empty, each in groups of
  // the translation's own, around a back-reference, which takes one more.
  std::u16string deepest = u"(";
  for (int i = 1; i < kMaxEcmaNesting; ++i) deepest += u"(?:";
  deepest += u"\\1";
  for (int i = 1; i < kMaxEcmaNesting; ++i) deepest += u")*";
  deepest += u")";
  EXPECT_EQ(Matches(deepest.c_str(), u"aa"), "0-0 0-0");
}

TEST(Regex16, LongSubjects) {
  // The run fills offsets 0 to 9999999, so c sits at 10000000 and a match on it ends at 10000001.
  std::u16string big(10'000'000, u'a');
  big += u'c';
  EXPECT_EQ(Matches(u"c", big), "10000000-10000001");
  // An absent unit forces a scan of the whole subject, and this must end in a real "no match", not
  // in giving up.
  EXPECT_EQ(Matches(u"z", big), "no match");
  EXPECT_EQ(Matches(u"a*c", big), "0-10000001");
  // Lazy steps across the whole subject stay within the match limit.
  EXPECT_EQ(Matches(u"[^]*?c", big), "0-10000001");
  // A group repeated ten million times outgrows the JIT stack and then the interpreter's heap:
  // the matcher gives up instead of crashing or answering "no match".
  EXPECT_EQ(Matches(u"(a|b)*c", big), "gave up");
}

TEST(Regex16, JitStackOverflowFallsBackToTheInterpreter) {
  std::u16string subject(100'000, u'a');
  subject += u'c';
  Regex16 regex;
  // Compiled before the limit is lowered, so the small stack affects the search alone.
  ASSERT_TRUE(regex.Compile(u"(?:a|b)*c"));
  std::vector<RegexGroup> groups;
  SetJitStackMaxForTesting(64u << 10);  // far too small for 100000 iterations
  const RegexResult result = regex.Search(subject, 0, &groups);
  // Restored before any assertion on the result: the limit is not tied to this object, and a
  // failed ASSERT leaves the test at once, which would keep the tiny stack for later tests in the
  // same process.
  SetJitStackMaxForTesting(kJitStackMax);
  ASSERT_EQ(result, RegexResult::kMatch);
  // The end is 100001, so the fallback covered the full run and the final c instead of returning a
  // shorter match.
  EXPECT_EQ(groups[0].end, subject.size());
}

TEST(Regex16, MovesAndResets) {
  Regex16 a;
  EXPECT_TRUE(a.Empty());
  ASSERT_TRUE(a.Compile(u"(x)(y)?"));
  EXPECT_EQ(a.GroupCount(), 2u);
  Regex16 b = std::move(a);
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(a.GroupCount(), 0u);
  EXPECT_EQ(b.GroupCount(), 2u);
  std::vector<RegexGroup> groups;
  EXPECT_EQ(b.Search(u"x", 0, &groups), RegexResult::kMatch);
  EXPECT_FALSE(b.Compile(u"(")) << "a refused pattern leaves the object empty";
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Search(u"x", 0, &groups), RegexResult::kNoMatch);
}

}  // namespace
}  // namespace korvelan::platform
