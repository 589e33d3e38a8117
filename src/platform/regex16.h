// ECMAScript regular expressions over 16-bit code units, on PCRE2's 16-bit library.
//
// A pattern is translated (platform/ecma_pattern.h) and compiled in non-UTF mode, so that the
// pattern and the subject are sequences of 16-bit units as in ECMAScript; surrogate pairs are
// two units. Compiled code is JIT-compiled where the library supports it. Matching runs under
// limits, so that a pathological pattern ends as kGaveUp instead of running away: a match limit,
// a budget of processor time for each search call (see regex16.cpp), a depth limit, a heap limit
// for the interpreter and a JIT stack of up to kJitStackMax bytes per thread; a match that
// overflows the JIT stack is run again by the interpreter.
//
// Known differences from ECMAScript that no option or translation closes:
// - a capture inside a quantified group keeps its value from an earlier iteration, where
//   ECMAScript resets it at the start of each iteration: (?:(a)|b)+ on "ab" leaves group 1 "a";
// - an iteration that matches empty ends the loop and keeps its captures, where ECMAScript
//   rejects it once the minimum count is reached. The translator closes this for loops with a
//   minimum of 0 or 1 ((a*)*, (\w*)?, (a?)+, (?:|a)*); it remains for a minimum of 2 or more
//   ((a?){2,} on "aa" leaves group 1 "" at 2 instead of "a" at 1), and where the first
//   iteration of a loop with a minimum of 1 matches empty, after which ECMAScript goes on with a
//   non-empty iteration and PCRE2 ends the loop ((?:\s*?|a)+ on " " matches "" instead of " ");
// - lookbehind must have a fixed length in each alternative (PCRE2 10.42); other lookbehinds,
//   and back-references inside lookbehind, make the pattern fail to compile.
//
// Workarounds for faults and limits of PCRE2 10.42 as Debian builds it, each with the oracle
// cases (tests/containers/regex_oracle, run by string_regex_test.cpp) that prove it; a newer
// library may make them unnecessary:
// - no start-up optimizations (PCRE2_NO_START_OPTIMIZE, Compile) for a pattern with a lookahead
//   that a match may meet before its first unit, from which 10.42 derives a wrong first or
//   required unit, and for a group of uneven branches followed by a repeat without upper bound
//   and more of the pattern, behind which the JIT's own ones miss matches (the translation's
//   leadingLookahead and unevenBeforeRepeat); such a search skips ahead with a start-up scan of
//   its own instead (the units and pairs a match may begin with): alternation_family.txt,
//   startup_family.txt, and in expected.txt LookaheadBeforeOptionalUnit and the cases from
//   EmptyBranchBeforeRepeat to BranchesOfTwoLengths;
// - a class with units above 255 that may match nothing, behind which the rest of the match may
//   be empty, goes in an optional group (.* as (?:.+)?), as the JIT's scan ahead demands the
//   class's unit otherwise (ecma_draft.cpp, NoteOptionalWideSet): wide_class_family.txt;
// - a back-reference stands in a group of its own, as the JIT fails a bare repeated reference
//   to an unset group (EmitBackReference): RepeatedUnsetReference;
// - a group that never runs ({0}) with more than one branch goes in a group of one branch, as
//   the anchoring check looks into its second branch (WrapNeverRunGroup): NeverRun*;
// - a quantified group that matches nothing is written once or with {0}, which PCRE2 also takes
//   inside a lookbehind (ecma_pattern.cpp, Term): OptionalEmptyGroupInLookbehind,
//   RequiredEmptyGroupsInLookbehind, EmptyGroupUpToTheLargestCount;
// - the link size of 2 limits compiled code to 64 K units: a pattern beyond it is translated
//   again in the compact form (PatternForm::kCompact, Compile): LargePatternsCompile and
//   CompactFormAgreesWithEcmaScript, which runs every case above in that form.
//
// A Regex16 is used by one thread at a time; different objects are independent.
#ifndef KORVELAN_PLATFORM_REGEX16_H_
#define KORVELAN_PLATFORM_REGEX16_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ecma_pattern.h"

struct pcre2_real_code_16;
struct pcre2_real_match_data_16;

namespace korvelan::platform {

class MatchEnvironment;  // the match context of a thread (regex16.cpp)

inline constexpr size_t kJitStackMax = 64u << 20;

// A group of a match: its start and end in the subject; both 0 when it took no part.
struct RegexGroup {
  size_t start = 0;
  size_t end = 0;
  bool matched = false;
};

enum class RegexResult { kMatch, kNoMatch, kGaveUp };

class Regex16 {
 public:
  enum class Mode {
    kSearch,  // a match may start and end anywhere
    kWhole,   // a match must cover the whole subject
  };

  Regex16() noexcept = default;
  Regex16(Regex16&& other) noexcept = default;
  Regex16& operator=(Regex16&& other) noexcept = default;

  // Compiles an ECMAScript pattern, replacing what the object held. False, and the object
  // empty, when the pattern is refused or does not compile (or memory runs out). `jit` false
  // skips the JIT compilation, which costs more than it saves on a single short subject. A
  // pattern too large for PCRE2 in the plain form is compiled in the compact one.
  bool Compile(std::u16string_view pattern, Mode mode = Mode::kSearch, bool jit = true,
               PatternForm form = PatternForm::kPlain);
  // Makes the object empty.
  void Reset() noexcept;
  bool Empty() const { return code_ == nullptr; }
  // Number of capturing groups; 0 for an empty object.
  uint32_t GroupCount() const { return Empty() ? 0 : groups_; }

  // Searches `subject`, a text of its own (^ matches at its start, and its first unit has
  // nothing before it), for the first match that starts at or after `start`. On kMatch,
  // *groups holds 1 + GroupCount() entries: the whole match, then each group. An empty object
  // or a start beyond the subject gives kNoMatch; a search that exhausts its budget kGaveUp.
  RegexResult Search(std::u16string_view subject, size_t start, std::vector<RegexGroup>* groups);

 private:
  // The units that a match may begin with, for a pattern that runs without PCRE2's own
  // start-up optimizations: one unit, or a set of units below 255 and perhaps all the others;
  // behind an ASCII one, perhaps only some ASCII units.
  class StartUnits {
   public:
    bool Active() const { return active_; }
    void SetUnit(char16_t unit);
    void SetMap(const uint8_t* map);  // PCRE2's 256-bit map; bit 255 stands for every unit above
    // Keeps, behind each ASCII unit of the set, the ASCII units with which `probe` (compiled
    // with its start-up optimizations) may begin a match. Only for patterns without assertions
    // that look before the match, which the pair alone does not show.
    void NarrowByPairs(const pcre2_real_code_16* probe);
    // The first position from `from` on where a match may begin; npos if none.
    size_t Next(std::u16string_view subject, size_t from) const;

   private:
    // Whether the unit at `at` may begin a match, the unit behind it taken into account.
    bool StartsAt(std::u16string_view subject, size_t at) const;
    bool Has(char16_t unit) const {
      return single_ ? unit == unit_ : unit >= 255 ? wide_ : ((low_[unit / 64] >> (unit % 64)) & 1);
    }
    bool active_ = false;
    bool single_ = false;  // unit_ is the only one
    bool wide_ = false;    // in the set: every unit from 255 on
    char16_t unit_ = 0;
    uint64_t low_[4] = {};  // bit u: unit u
    // For ASCII unit u of the set, seconds_[pairs_[u] - 1] holds a bit for each ASCII unit that
    // may follow it; pairs_[u] 0: any unit may.
    uint8_t pairs_[128] = {};
    std::vector<std::array<uint64_t, 2>> seconds_;
    // Once narrowed: a bit for each pair of ASCII units (the first times 128 plus the second)
    // that may begin a match, so that Next tests most pairs by one look-up.
    std::vector<uint64_t> pairBits_;
  };
  // The budget of a search call (see regex16.cpp): processor time left, and the limit that the
  // costly attempts have reached.
  struct Budget {
    int64_t nanoseconds = 0;
    uint64_t effort = 0;
  };

  // Runs the pattern from `from` on under the match limit `effort`, no attempt starting beyond
  // `lastStart` (PCRE2_UNSET: anywhere).
  int Run(MatchEnvironment& environment, std::u16string_view subject, size_t from, uint64_t effort,
          size_t lastStart);
  // The search for a match that starts from `from` to `last` (the subject's size: anywhere).
  int SearchWithin(MatchEnvironment& environment, std::u16string_view subject, size_t from,
                   size_t last, Budget* budget);
  int BudgetedSearch(MatchEnvironment& environment, std::u16string_view subject, size_t from,
                     size_t end, Budget* budget);
  // The search where starts_ is active: only where a match may begin.
  int SearchStarts(MatchEnvironment& environment, std::u16string_view subject, size_t from,
                   Budget* budget);

  struct CodeFree {
    void operator()(pcre2_real_code_16* code) const noexcept;
  };
  struct MatchDataFree {
    void operator()(pcre2_real_match_data_16* data) const noexcept;
  };

  std::unique_ptr<pcre2_real_code_16, CodeFree> code_;
  std::unique_ptr<pcre2_real_match_data_16, MatchDataFree> data_;
  uint32_t groups_ = 0;
  std::vector<uint32_t> numbers_;  // PCRE2 number of each group of the pattern
  bool anchored_ = false;          // Mode::kWhole: one attempt, at the start
  bool jitted_ = false;
  StartUnits starts_;
};

// For tests: gives this thread a JIT stack of at most `bytes`, so that the interpreter's
// fallback can be reached with a small subject.
void SetJitStackMaxForTesting(size_t bytes);

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_REGEX16_H_
