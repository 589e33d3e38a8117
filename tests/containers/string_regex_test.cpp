// Regular-expression search of the string object through its exports: the documented cases,
// bad input, and the ECMAScript oracle (regex_oracle/*.txt, made by Node's RegExp).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf8.h"
#include "support/qk_string.h"
#include "wrapqk.h"

namespace {

using Handle = korvelan::testing::QKStringHandle;
using korvelan::testing::MakeQKString;

struct Step {
  int64_t position;
  std::u16string text;
  bool operator==(const Step&) const = default;
};

// Calls QKStringRegexSearchNext until -1 (at most `limit` times).
std::vector<Step> Drain(void* h, size_t limit = 100000) {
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
  if (QKStringRegexSearchStart(h, pattern) != 1) return {};
  return Drain(h);
}

TEST(QKStringRegexMatch, WholeValueOnly) {
  EXPECT_EQ(QKStringRegexMatch(MakeQKString(u"123").get(), u"[0-9]+"), 1);
  EXPECT_EQ(QKStringRegexMatch(MakeQKString(u"123a").get(), u"[0-9]+"), 0);
  EXPECT_EQ(QKStringRegexMatch(MakeQKString(u"ABC").get(), u"abc"), 0);
  EXPECT_EQ(QKStringRegexMatch(MakeQKString(std::u16string(u"a\0b", 3)).get(), u"a"), 1)
      << "the test ends at the first NUL";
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
  EXPECT_EQ(Search(h.get(), u"(a)(b)?"), (std::vector<Step>{{0, u"a"}, {0, u"a"}, {2, u""}}));
  h = MakeQKString(u"xxy");
  EXPECT_EQ(Search(h.get(), u"^x"), (std::vector<Step>{{0, u"x"}, {0, u"x"}}));
}

TEST(QKStringRegexSearch, EmptyMatchesMoveOn) {
  Handle h = MakeQKString(u"abc");
  EXPECT_EQ(Search(h.get(), u"x*"), (std::vector<Step>{{0, u""}, {1, u""}, {1, u""}, {1, u""}}));
  h = MakeQKString(u"");
  EXPECT_EQ(Search(h.get(), u""), (std::vector<Step>{{0, u""}}));
  h = MakeQKString(u"aab");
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
  EXPECT_EQ(QKStringRegexSearchNext(h.get(), dst.data()), 0);
  EXPECT_EQ(std::u16string(dst.data()), u"one");
  EXPECT_EQ(QKStringRegexSearchNext(h.get(), dst.data()), 1);
  EXPECT_EQ(std::u16string(dst.data()), u"two");
  EXPECT_EQ(QKStringRegexSearchNext(h.get(), dst.data()), -1);
}

TEST(QKStringRegexSearch, NulUnitsStayInTheSearchedText) {
  Handle h = MakeQKString(std::u16string(u"a\0b\0", 4));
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
  EXPECT_EQ(QKStringRegexMatch(h.get(), u"(?:a|needle)*"), 0) << "too deep: given up";
  const std::vector<Step> runs = Search(h.get(), u"a+");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].position, 6);
  EXPECT_EQ(runs[1].text.size(), 5'000'000u);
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

std::u16string Units(const std::string& field) {
  std::u16string out;
  if (field == ".") return out;
  std::stringstream in(field);
  std::string unit;
  while (std::getline(in, unit, ',')) out += static_cast<char16_t>(std::stoul(unit, nullptr, 16));
  return out;
}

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

TEST(QKStringRegexOracle, AgreesWithEcmaScript) {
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

// Uneven groups before a repeat and more, lookaheads before a match's first unit, and the shapes
// around them that keep PCRE2's start-up optimizations on.
TEST(QKStringRegexOracle, StartUpFamilyAgreesWithEcmaScript) {
  CheckFamily("startup_family.txt", 600);
}

}  // namespace
