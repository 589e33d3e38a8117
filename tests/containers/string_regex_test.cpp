// Regular-expression search of the string object through its exports: the documented cases,
// bad input, and the ECMAScript oracle (regex_oracle/*.txt, made by Node's RegExp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/ecma_pattern.h"
#include "platform/utf8.h"
#include "support/qk_string.h"
#include "wrapqk.h"

namespace {

using Handle = korvelan::testing::QKStringHandle;
using korvelan::testing::MakeQKString;

// Runs regular-expression matches and searches on a string object and compares each search as a
// list of steps. A search lives in the handle: a new start replaces the running one even when it
// fails, each call to QKStringRegexSearchNext hands out one step, and -1 ends it. For a match the
// whole text comes first, then its groups in order. Positions count from the end of the previous
// match, so "a" in "aba" gives 0 and then 1. With no search running the call returns 0 too, but
// leaves the buffer untouched.
struct Step {
  int64_t position;
  std::u16string text;
  bool operator==(const Step&) const = default;
};

// Calls QKStringRegexSearchNext until -1 (at most `limit` times).
std::vector<Step> Drain(void* h, size_t limit = 100000) {
  // A match is no longer than the searched text, so this holds any step plus its NUL. Drain before
  // setting a shorter value: the search keeps its own copy, while the size comes from the current
  // value.
  std::vector<char16_t> dst(QKStringSize(h) + 1);
  std::vector<Step> steps;
  while (steps.size() < limit) {
    const int64_t position = QKStringRegexSearchNext(h, dst.data());
    if (position == -1) break;
    steps.push_back({position, dst.data()});
  }
  return steps;
}

std::vector<Step> Search(void* h, const char16_t* pattern) {
  // Without a started search the next call returns 0, not -1, and Drain would run to its limit. A
  // bad pattern and a plain miss both give an empty list here.
  if (QKStringRegexSearchStart(h, pattern) != 1) return {};
  return Drain(h);
}

TEST(QKStringRegexMatch, WholeValueOnly) {
  EXPECT_EQ(QKStringRegexMatch(MakeQKString(u"123").get(), u"[0-9]+"), 1);
  EXPECT_EQ(QKStringRegexMatch(MakeQKString(u"123a").get(), u"[0-9]+"), 0);
  EXPECT_EQ(QKStringRegexMatch(MakeQKString(u"ABC").get(), u"abc"), 0);
  EXPECT_EQ(QKStringRegexMatch(MakeQKString(std::u16string(u"a\0b", 3)).get(), u"a"), 1)
      << "the test ends at the first NUL";
  // The first alternative fits but leaves b over; a whole-value match has to go on to the second.
  EXPECT_EQ(QKStringRegexMatch(MakeQKString(u"ab").get(), u"a|ab"), 1);
  EXPECT_EQ(QKStringRegexMatch(MakeQKString(u"").get(), u""), 1);
  EXPECT_EQ(QKStringRegexMatch(MakeQKString(u"abc").get(), u"("), 0);
}

TEST(QKStringRegexSearch, HandsOutMatchesThenGroups) {
  Handle h = MakeQKString(u"aba");
  EXPECT_EQ(Search(h.get(), u"a"), (std::vector<Step>{{0, u"a"}, {1, u"a"}}));
  std::vector<char16_t> dst(8, u'#');
  EXPECT_EQ(QKStringRegexSearchNext(h.get(), dst.data()), 0) << "no search runs after -1";
  EXPECT_EQ(dst[0], u'#');

  h = MakeQKString(u"ac");
  // The unmatched second group is reported at the end of the text, position 2 in "ac", with empty
  // text.
  EXPECT_EQ(Search(h.get(), u"(a)(b)?"), (std::vector<Step>{{0, u"a"}, {0, u"a"}, {2, u""}}));
  h = MakeQKString(u"xxy");
  // The search goes on after the first x, and ^ matches again at that point, so the second x is
  // also at 0.
  EXPECT_EQ(Search(h.get(), u"^x"), (std::vector<Step>{{0, u"x"}, {0, u"x"}}));
}

TEST(QKStringRegexSearch, EmptyMatchesMoveOn) {
  Handle h = MakeQKString(u"abc");
  EXPECT_EQ(Search(h.get(), u"x*"), (std::vector<Step>{{0, u""}, {1, u""}, {1, u""}, {1, u""}}));
  h = MakeQKString(u"");
  EXPECT_EQ(Search(h.get(), u""), (std::vector<Step>{{0, u""}}));
  h = MakeQKString(u"aab");
  // "aa" ends at 2, the empty match there is at distance 0, and the one at the end of the text, 3,
  // at distance 1. Without the move by one unit after an empty match, the same one would be found
  // forever.
  EXPECT_EQ(Search(h.get(), u"a*"), (std::vector<Step>{{0, u"aa"}, {0, u""}, {1, u""}}));
}

TEST(QKStringRegexSearch, NoMatchOrBadPatternLeavesNoSearch) {
  Handle h = MakeQKString(u"abc");
  ASSERT_EQ(QKStringRegexSearchStart(h.get(), u"b"), 1);
  EXPECT_EQ(QKStringRegexSearchStart(h.get(), u"z"), 0) << "replaces the running search";
  std::vector<char16_t> dst(8, u'#');
  EXPECT_EQ(QKStringRegexSearchNext(h.get(), dst.data()), 0);
  EXPECT_EQ(dst[0], u'#');
  const char16_t* const bad[] = {u"(", u"a++", u"(?i)a", u"\\A", u"[z-a]"};
  for (const char16_t* pattern : bad) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(pattern)));
    EXPECT_EQ(QKStringRegexMatch(h.get(), pattern), 0);
    EXPECT_EQ(QKStringRegexSearchStart(h.get(), pattern), 0);
    EXPECT_EQ(QKStringRegexSearchNext(h.get(), dst.data()), 0);
  }
}

TEST(QKStringRegexSearch, WorksOnItsOwnCopy) {
  Handle h = MakeQKString(u"one two");
  ASSERT_EQ(QKStringRegexSearchStart(h.get(), u"\\w+"), 1);
  QKStringSet(h.get(), u"changed");
  EXPECT_EQ(QKStringRegexMatch(h.get(), u"changed"), 1) << "a match leaves the search alone";
  std::vector<char16_t> dst(16);
  // This 0 is a match at position 0; only the written buffer tells it from the 0 of a search that
  // is not running.
  EXPECT_EQ(QKStringRegexSearchNext(h.get(), dst.data()), 0);
  EXPECT_EQ(std::u16string(dst.data()), u"one");
  EXPECT_EQ(QKStringRegexSearchNext(h.get(), dst.data()), 1);
  EXPECT_EQ(std::u16string(dst.data()), u"two");
  EXPECT_EQ(QKStringRegexSearchNext(h.get(), dst.data()), -1);
}

TEST(QKStringRegexSearch, NulUnitsStayInTheSearchedText) {
  Handle h = MakeQKString(std::u16string(u"a\0b\0", 4));
  // The match at 1 is the two units NUL and b. A search that stopped at the first NUL would see
  // only "a" and find nothing.
  EXPECT_EQ(Search(h.get(), u"\\0b|b"), (std::vector<Step>{{1, u""}}))
      << "the text of a match arrives cut at its NUL";
}

TEST(QKStringRegexBadInput, PathologicalPatternEndsAsNoMatch) {
  Handle h = MakeQKString(std::u16string(40, u'a') + u"b");
  EXPECT_EQ(QKStringRegexMatch(h.get(), u"(a+)+$"), 0);
  EXPECT_EQ(QKStringRegexSearchStart(h.get(), u"(a+)+$"), 0);
  // Giving up in the middle of a search ends it with -1.
  h = MakeQKString(u"x" + std::u16string(40, u'a') + u"b");
  EXPECT_EQ(Search(h.get(), u"x|(a+)+$"), (std::vector<Step>{{0, u"x"}, {42, u""}}));
  std::vector<char16_t> dst(8);
  EXPECT_EQ(QKStringRegexSearchNext(h.get(), dst.data()), 0);
  // Each call has one budget for all its start positions: blocks of 22 'a' and a 'b' take
  // millions of steps at the first positions of every block.
  std::u16string blocks;
  for (int i = 0; i < 900; ++i) blocks += std::u16string(22, u'a') + u'b';
  h = MakeQKString(blocks);
  EXPECT_EQ(QKStringRegexSearchStart(h.get(), u"(a+)+$"), 0);
  h = MakeQKString(u"x" + blocks);
  EXPECT_EQ(Search(h.get(), u"x|(a+)+$"), (std::vector<Step>{{0, u"x"}, {20701, u""}}));
}

TEST(QKStringRegexBadInput, TenMegabyteSubject) {
  std::u16string big(5'000'000, u'a');
  big += u"needle";
  big.append(5'000'000, u'a');
  Handle h = MakeQKString(big);
  EXPECT_EQ(Search(h.get(), u"ne+dle"), (std::vector<Step>{{5'000'000, u"needle"}}));
  EXPECT_EQ(QKStringRegexSearchStart(h.get(), u"z"), 0);
  EXPECT_EQ(QKStringRegexMatch(h.get(), u"a*needlea*"), 1);
  // The subject does fit this pattern, so 0 is the sign of the limit and not of a mismatch.
  EXPECT_EQ(QKStringRegexMatch(h.get(), u"(?:a|needle)*"), 0) << "too deep: given up";
  const std::vector<Step> runs = Search(h.get(), u"a+");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].position, 6);
  EXPECT_EQ(runs[1].text.size(), 5'000'000u);
}

// Patterns whose compiled code would exceed PCRE2's 64 K units in the plain translation, which
// the compact one brings below it.
TEST(QKStringRegexSearch, LargePatternsCompile) {
  const auto times = [](std::u16string_view text, size_t n) {
    std::u16string out;
    for (size_t i = 0; i < n; ++i) out += text;
    return out;
  };
  struct Large {
    std::u16string pattern;
    std::u16string subject;
    std::vector<Step> steps;
  };
  const Large cases[] = {
      {times(u".", 2521), times(u"x", 3000), {{0, times(u"x", 2521)}}},
      {times(u".x", 2521), times(u"ax", 2600), {{0, times(u"ax", 2521)}}},
      {u"(?:ab){8192}", u"b" + times(u"ab", 8200), {{1, times(u"ab", 8192)}}},
      {times(u"(?:\\d{3}-\\d{4} )", 1366),
       times(u"123-4567 ", 1367),
       {{0, times(u"123-4567 ", 1366)}}},
  };
  for (const Large& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.pattern.substr(0, 20)));
    Handle h = MakeQKString(c.subject);
    EXPECT_EQ(Search(h.get(), c.pattern.c_str()), c.steps);
  }
  // An alternation of 5,700 words, 33 KB, each of which it matches as a whole.
  std::vector<std::u16string> words;
  std::u16string alternation;
  uint64_t state = 20;
  while (words.size() < 5700) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    std::u16string word(2 + (state >> 40) % 7, u'a');
    for (size_t k = 0; k < word.size(); ++k)
      word[k] = static_cast<char16_t>(u'a' + (state >> (5 * k)) % 26);
    if (std::find(words.begin(), words.end(), word) != words.end()) continue;
    alternation += (words.empty() ? u"" : u"|") + word;
    words.push_back(std::move(word));
  }
  ASSERT_GT(alternation.size(), 32'000u);
  for (size_t k = 0; k < words.size(); k += 97) {
    EXPECT_EQ(QKStringRegexMatch(MakeQKString(words[k]).get(), alternation.c_str()), 1) << k;
  }
  EXPECT_EQ(QKStringRegexMatch(MakeQKString(u"zzzzzzzzz").get(), alternation.c_str()), 0);
  // Beyond what even the compact form brings below the limit: refused.
  EXPECT_EQ(QKStringRegexSearchStart(MakeQKString(u"ab").get(), u"(?:(a)b){10000}"), 0);
}

// \d and \w run as PCRE2's own sets (\d in the compact form only): over every unit they are
// ECMAScript's, and so are their negations.
TEST(QKStringRegexSearch, DigitAndWordSetsOverEveryUnit) {
  struct Set {
    const char16_t* in;
    const char16_t* out;
    bool (*has)(uint32_t);
  };
  const Set sets[] = {
      {u"\\d", u"\\D", [](uint32_t u) { return u >= u'0' && u <= u'9'; }},
      {u"\\w", u"\\W",
       [](uint32_t u) {
         return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                u == u'_';
       }},
  };
  for (const bool compact : {false, true}) {  // [0-9] in the plain form, \d in the compact one
    korvelan::platform::SetCompactFormForTesting(compact);
    for (const Set& set : sets) {
      SCOPED_TRACE(testing::PrintToString(std::u16string(set.in)) + (compact ? " compact" : ""));
      std::u16string inside, outside;  // every unit but NUL, where the whole-value test ends
      for (uint32_t u = 1; u <= 0xFFFF; ++u)
        (set.has(u) ? inside : outside) += static_cast<char16_t>(u);
      Handle in = MakeQKString(inside);
      Handle out = MakeQKString(outside);
      EXPECT_EQ(QKStringRegexMatch(in.get(), (std::u16string(set.in) + u"+").c_str()), 1);
      EXPECT_EQ(QKStringRegexMatch(out.get(), (std::u16string(set.out) + u"+").c_str()), 1);
      EXPECT_EQ(QKStringRegexSearchStart(in.get(), set.out), 0);
      EXPECT_EQ(QKStringRegexSearchStart(out.get(), set.in), 0);
    }
  }
  korvelan::platform::SetCompactFormForTesting(false);
}

// ---- the ECMAScript oracle ----

struct OracleCase {
  std::string name;
  std::u16string pattern;
  std::u16string subject;
  int32_t match = 0;
  std::vector<Step> steps;
  std::string gap;  // empty: the library must agree with ECMAScript
  int32_t oursMatch = 0;
  std::vector<Step> oursSteps;
};

// Reads hex units split by commas, so "61,62" gives "ab". A single dot stands for empty text,
// since the >> in LoadOracle skips blanks and cannot deliver an empty field.
std::u16string Units(const std::string& field) {
  std::u16string out;
  if (field == ".") return out;
  std::stringstream in(field);
  std::string unit;
  while (std::getline(in, unit, ',')) out += static_cast<char16_t>(std::stoul(unit, nullptr, 16));
  return out;
}

// Gathers the lines between "case" and "end" into one case; a case without its "end" is dropped
// and unknown keys are skipped. A file that does not open gives an empty list, which the size
// check in the test catches.
std::vector<OracleCase> LoadOracle() {
  std::ifstream file(std::string(KORVELAN_SOURCE_DIR) +
                     "/tests/containers/regex_oracle/expected.txt");
  std::vector<OracleCase> cases;
  std::string line;
  OracleCase current;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string key, a, b;
    in >> key >> a >> b;
    if (key == "case") {
      current = OracleCase{};
      current.name = a;
    } else if (key == "pattern") {
      current.pattern = Units(a);
    } else if (key == "subject") {
      current.subject = Units(a);
    } else if (key == "match") {
      current.match = std::stoi(a);
    } else if (key == "step") {
      current.steps.push_back({std::stoll(a), Units(b)});
    } else if (key == "gap") {
      current.gap = a;
    } else if (key == "ours_match") {
      current.oursMatch = std::stoi(a);
    } else if (key == "ours_step") {
      current.oursSteps.push_back({std::stoll(a), Units(b)});
    } else if (key == "end") {
      cases.push_back(current);
    }
  }
  return cases;
}

std::string Describe(int32_t match, const std::vector<Step>& steps) {
  std::string out = "match " + std::to_string(match) + "; steps:";
  for (const Step& s : steps) {
    out += " " + std::to_string(s.position) + "[";
    for (char16_t u : s.text)
      out +=
          u >= 0x20 && u < 0x7F ? std::string(1, static_cast<char>(u)) : "\\u" + std::to_string(u);
    out += "]";
  }
  return out;
}

// Fails the test on each case of regex_oracle/expected.txt where the library differs from
// ECMAScript, or from its own pinned result where a known difference is named.
void CheckOracle() {
  const std::vector<OracleCase> cases = LoadOracle();
  ASSERT_GE(cases.size(), 50u) << "regex_oracle/expected.txt is missing or cut short";
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Handle h = MakeQKString(c.subject);
    const std::string ours = Describe(QKStringRegexMatch(h.get(), c.pattern.c_str()),
                                      Search(h.get(), c.pattern.c_str()));
    const std::string ecma = Describe(c.match, c.steps);
    if (c.gap.empty()) {
      EXPECT_EQ(ours, ecma);
    } else {
      // A known difference, named by c.gap: the library's own result is pinned, and the
      // ECMAScript result must still differ (else the gap has closed and the entry should go).
      EXPECT_EQ(ours, Describe(c.oursMatch, c.oursSteps)) << "known difference " << c.gap;
      EXPECT_NE(ours, ecma) << "known difference " << c.gap << " no longer differs";
    }
  }
}

TEST(QKStringRegexOracle, AgreesWithEcmaScript) { CheckOracle(); }

// A family file (regex_oracle/*_family.txt, UTF-8): a line of subjects, then one line per
// pattern with a result for each subject: the whole-value test, then "/position:text" for each
// step of the search. Fails the test on each difference, and when the file is missing or holds
// fewer than `minPatterns` patterns.
void CheckFamily(const std::string& name, size_t minPatterns) {
  using korvelan::platform::Utf16ToUtf8;
  using korvelan::platform::Utf8ToUtf16;
  std::ifstream file(std::string(KORVELAN_SOURCE_DIR) + "/tests/containers/regex_oracle/" + name);
  std::vector<std::string> subjects;
  size_t patterns = 0, differences = 0;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string pattern, want;
    in >> pattern;
    if (pattern.empty() || pattern[0] == '#') continue;
    if (pattern == "subjects") {
      for (std::string subject; in >> subject;) subjects.push_back(subject == "." ? "" : subject);
      continue;
    }
    ++patterns;
    const std::u16string p = Utf8ToUtf16(pattern);
    for (const std::string& subject : subjects) {
      in >> want;
      Handle h = MakeQKString(Utf8ToUtf16(subject));
      std::string ours = std::to_string(QKStringRegexMatch(h.get(), p.c_str()));
      for (const Step& step : Search(h.get(), p.c_str())) {
        ours += "/" + std::to_string(step.position) + ":" + Utf16ToUtf8(step.text);
      }
      if (ours != want && ++differences <= 10) {
        ADD_FAILURE() << pattern << " on \"" << subject << "\": " << ours << ", ECMAScript "
                      << want;
      }
    }
  }
  EXPECT_GE(patterns, minPatterns) << "regex_oracle/" << name << " is missing or cut short";
  EXPECT_EQ(differences, 0u);
}

// Groups with an empty branch or branches of two lengths, before a repeated unit.
TEST(QKStringRegexOracle, AlternationFamilyAgreesWithEcmaScript) {
  CheckFamily("alternation_family.txt", 400);
}

// Classes with units above 255 that a quantifier lets match nothing, behind runs of units.
TEST(QKStringRegexOracle, WideClassFamilyAgreesWithEcmaScript) {
  CheckFamily("wide_class_family.txt", 2000);
}

// The compact form, which the library takes for a pattern too large in the plain one, on the
// same cases.
TEST(QKStringRegexOracle, CompactFormAgreesWithEcmaScript) {
  struct CompactForm {
    CompactForm() { korvelan::platform::SetCompactFormForTesting(true); }
    ~CompactForm() { korvelan::platform::SetCompactFormForTesting(false); }
  } compact;
  CheckOracle();
  CheckFamily("alternation_family.txt", 400);
  CheckFamily("wide_class_family.txt", 2000);
  CheckFamily("startup_family.txt", 600);
}

// Uneven groups before a repeat and more, lookaheads before a match's first unit, and the shapes
// around them that keep PCRE2's start-up optimizations on.
TEST(QKStringRegexOracle, StartUpFamilyAgreesWithEcmaScript) {
  CheckFamily("startup_family.txt", 600);
}

}  // namespace
