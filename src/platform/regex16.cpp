#include "platform/regex16.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/ecma_pattern.h"

namespace korvelan::platform {
namespace {

// Effort. PCRE2 bounds the effort of one match attempt, at one start position, by its match
// limit (counted by the JIT and by the interpreter in units of their own), and starts the count
// afresh at every start position; a search over a long subject could so take effort in
// proportion to the subject times the limit. A search call therefore has a budget of its own,
// in processor time:
// - every attempt may take up to kAttemptEffort, which is not charged;
// - where an attempt needs more (a costly one), the search goes on in windows of start
//   positions, each run under a larger limit, doubled while an attempt of the window needs more,
//   and with room for at most kWindowEffort in all; the processor time of each such run is
//   charged to the call's budget of kBudgetBase plus kBudgetPerUnit for each unit of the
//   subject from the start offset;
// - when the budget runs out, or the next run would take longer than what is left, the call
//   gives up.
// The runs are those of the pattern itself, which keeps PCRE2's own ways of skipping start
// positions: (.*)x over a long line costs one scan of the line, not one per start position.
// Where a search's work grows with the square of a line's length, or where costly attempts come
// one after another, the base lets it take a second or more however short the subject; a
// runaway (exponential) pattern ends there too, and beyond that in proportion to the subject.
// The limit reached stays for the rest of the call. A whole-subject match has one start
// position: it runs the same way, as one window.
constexpr uint32_t kAttemptEffort = 256;
constexpr uint64_t kWindowEffort = 20'000'000;
constexpr int64_t kBudgetBase = 1'500'000'000;  // nanoseconds
constexpr int64_t kBudgetPerUnit = 1'000;
constexpr uint64_t kMaxRunEffort = UINT32_MAX;  // the largest match limit PCRE2 takes
// See Regex16::SearchStarts.
constexpr size_t kStartGap = 16;
// The depth and heap limits bound the interpreter's memory.
constexpr uint32_t kDepthLimit = 5'000'000;
constexpr uint32_t kHeapLimitKiB = 256u * 1024;
constexpr size_t kJitStackStart = 32u << 10;
// Callouts cost more than ordinary steps and do not count against the match limit: a call
// gives up after kCalloutBase plus kCalloutsPerUnit for each unit searched. A loop whose body may
// match empty passes one at each of its iterations, so a plain search of such a pattern takes
// about one per unit.
constexpr uint64_t kCalloutBase = 2'000'000;
constexpr uint64_t kCalloutsPerUnit = 16;

constexpr uint32_t kCompileOptions =
    PCRE2_USE_OFFSET_LIMIT | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS |
    PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C;

// What the callouts of one search call read and write.
struct CalloutState {
  uint64_t callouts = 0;  // callouts left to the call
};

// The callout (?C{n}) or (?C{n,m}) that the translator puts behind each iteration of a loop
// whose group may match empty: a non-zero result fails the iteration when group n (the
// iteration) is empty and, for (?C{n,m}), does not start where group m (the loop) starts.
int RejectEmptyIteration(const pcre2_callout_block* block) {
  uint32_t groups[2] = {0, 0};
  int count = 0;
  for (PCRE2_SIZE i = 0; i < block->callout_string_length && count < 2; ++i) {
    const PCRE2_UCHAR c = block->callout_string[i];
    if (c == u',') {
      ++count;
    } else {
      groups[count] = groups[count] * 10 + static_cast<uint32_t>(c - u'0');
    }
  }
  const auto start = [&](uint32_t g) {
    return g < block->capture_top ? block->offset_vector[2 * g] : PCRE2_UNSET;
  };
  const PCRE2_SIZE from = start(groups[0]);
  if (from == PCRE2_UNSET || from != block->offset_vector[2 * groups[0] + 1]) return 0;
  return count == 1 && from == start(groups[1]) ? 0 : 1;
}

int OnCallout(pcre2_callout_block* block, void* data) {
  CalloutState& state = *static_cast<CalloutState*>(data);
  if (block->callout_string == nullptr) return 0;
  if (state.callouts == 0) return PCRE2_ERROR_CALLOUT;  // ends the match: given up
  --state.callouts;
  return RejectEmptyIteration(block);
}

}  // namespace

// The match context of this thread: the limits and a JIT stack that grows on demand.
class MatchEnvironment {
 public:
  MatchEnvironment() {
    context_ = pcre2_match_context_create(nullptr);
    if (context_ == nullptr) return;
    pcre2_set_match_limit(context_, limit_);
    pcre2_set_depth_limit(context_, kDepthLimit);
    pcre2_set_heap_limit(context_, kHeapLimitKiB);
    pcre2_set_callout(context_, OnCallout, &state_);
    SetJitStackMax(kJitStackMax);
  }
  void SetJitStackMax(size_t bytes) {
    if (context_ == nullptr) return;
    pcre2_jit_stack_assign(context_, nullptr, nullptr);
    pcre2_jit_stack_free(stack_);
    stack_ = pcre2_jit_stack_create(std::min(kJitStackStart, bytes), bytes, nullptr);
    // Without a stack of its own the JIT code runs on a 32 KB stack on the machine stack.
    if (stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, stack_);
  }
  ~MatchEnvironment() {
    pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
  }
  MatchEnvironment(const MatchEnvironment&) = delete;
  MatchEnvironment& operator=(const MatchEnvironment&) = delete;

  pcre2_match_context* context() const { return context_; }
  CalloutState& state() { return state_; }
  void BeginCall(uint64_t callouts) {
    state_ = CalloutState{};
    state_.callouts = callouts;
  }
  void SetMatchLimit(uint32_t limit) {
    if (limit == limit_) return;
    pcre2_set_match_limit(context_, limit);
    limit_ = limit;
  }
  // No attempt starts beyond `offset` (PCRE2_UNSET: anywhere).
  void SetLastStart(size_t offset) {
    if (offset == lastStart_) return;
    pcre2_set_offset_limit(context_, offset);
    lastStart_ = offset;
  }

 private:
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
  uint32_t limit_ = kAttemptEffort;  // the match limit of context_
  size_t lastStart_ = PCRE2_UNSET;   // its offset limit
  CalloutState state_;
};

namespace {

MatchEnvironment& ThreadEnvironment() {
  thread_local MatchEnvironment environment;
  return environment;
}

// Compiles `pattern` under `options`, with room for `nesting` levels of parentheses; JIT
// compilation where asked and supported. Null when it does not compile, with PCRE2's error code
// in *error.
pcre2_code* CompileCode(std::u16string_view pattern, uint32_t options, uint32_t nesting, bool jit,
                        bool* jitted, int* error) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (context == nullptr) return nullptr;
  // The translation's own groups count towards PCRE2's limit (250 by default); the
  // translator has refused patterns that nest too deep themselves.
  pcre2_set_parens_nest_limit(context, nesting);
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   options, error, &offset, context);
  pcre2_compile_context_free(context);
  // Without JIT support the interpreter runs the same pattern.
  *jitted = code != nullptr && jit && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  return code;
}

// Whether a PCRE2 pattern holds \b or \B, which look at the unit before a match.
bool HasBoundary(std::u16string_view pattern) {
  for (size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] != u'\\') continue;
    if (pattern[i + 1] == u'b' || pattern[i + 1] == u'B') return true;
    ++i;
  }
  return false;
}

}  // namespace

void SetJitStackMaxForTesting(size_t bytes) { ThreadEnvironment().SetJitStackMax(bytes); }

void Regex16::CodeFree::operator()(pcre2_code* code) const noexcept { pcre2_code_free(code); }

void Regex16::MatchDataFree::operator()(pcre2_match_data* data) const noexcept {
  pcre2_match_data_free(data);
}

void Regex16::Reset() noexcept { *this = Regex16(); }

bool Regex16::Compile(std::u16string_view pattern, Mode mode, bool jit, PatternForm form) {
  Reset();
  EcmaTranslation translation;
  if (!TranslateEcmaPattern(pattern, &translation, form)) return false;
  uint32_t options = kCompileOptions;
  if (mode == Mode::kWhole) options |= PCRE2_ANCHORED | PCRE2_ENDANCHORED;
  // PCRE2 10.42's start-up optimizations miss matches in two kinds of pattern: a lookahead
  // before the first unit makes it derive a wrong first or required unit ((?=a)b?a finds no
  // match in "a"), and the JIT's own ones go wrong behind a group whose branches can match
  // different lengths or nothing, when a repeat without upper bound and more of the pattern
  // follow ((a|)b*a and (?:aa|a)a*a find no match in "ac" and "aa"). Without them such
  // patterns match correctly. (The JIT's scan ahead also misreads a class with units above 255
  // that may match nothing; the translator writes around that.)
  const bool unoptimized = translation.leadingLookahead || translation.unevenBeforeRepeat;
  if (unoptimized) options |= PCRE2_NO_START_OPTIMIZE;
  bool jitted = false;
  int error = 0;
  std::unique_ptr<pcre2_code, CodeFree> code(
      CompileCode(translation.pcre, options, translation.nesting, jit, &jitted, &error));
  if (code == nullptr && error == PCRE2_ERROR_PATTERN_TOO_LARGE && form == PatternForm::kPlain) {
    return Compile(pattern, mode, jit, PatternForm::kCompact);
  }
  if (code == nullptr) return false;
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create_from_pattern(code.get(), nullptr));
  if (data == nullptr) return false;
  // The interpreter's start-up optimizations are sound behind uneven groups: what they know of
  // where a match may begin serves the search in place of the JIT's.
  if (unoptimized && !translation.leadingLookahead && mode == Mode::kSearch) {
    bool probeJitted = false;
    int probeError = 0;
    const std::unique_ptr<pcre2_code, CodeFree> probe(
        CompileCode(translation.pcre, options & ~PCRE2_NO_START_OPTIMIZE, translation.nesting,
                    false, &probeJitted, &probeError));
    if (probe != nullptr) {
      uint32_t type = 0;
      uint32_t unit = 0;
      const uint8_t* map = nullptr;
      pcre2_pattern_info(probe.get(), PCRE2_INFO_FIRSTCODETYPE, &type);
      if (type == 1 && pcre2_pattern_info(probe.get(), PCRE2_INFO_FIRSTCODEUNIT, &unit) == 0) {
        starts_.SetUnit(static_cast<char16_t>(unit));
      } else if (type == 0 && pcre2_pattern_info(probe.get(), PCRE2_INFO_FIRSTBITMAP, &map) == 0 &&
                 map != nullptr) {
        starts_.SetMap(map);
      }
      if (starts_.Active() && !translation.hasLookaround && !HasBoundary(translation.pcre)) {
        starts_.NarrowByPairs(probe.get());
      }
    }
  }
  code_ = std::move(code);
  data_ = std::move(data);
  jitted_ = jitted;
  anchored_ = mode == Mode::kWhole;
  groups_ = translation.groups;
  numbers_ = std::move(translation.groupNumbers);
  return true;
}

inline int Regex16::Run(MatchEnvironment& environment, std::u16string_view subject, size_t from,
                        uint64_t effort, size_t lastStart) {
  pcre2_match_context* context = environment.context();
  environment.SetMatchLimit(static_cast<uint32_t>(std::min(effort, kMaxRunEffort)));
  environment.SetLastStart(lastStart);
  const auto* units = reinterpret_cast<PCRE2_SPTR>(subject.data());
  // The JIT entry point skips the checks that pcre2_match repeats on every call.
  pcre2_code* code = code_.get();
  pcre2_match_data* data = data_.get();
  int rc = jitted_ ? pcre2_jit_match(code, units, subject.size(), from, 0, data, context)
                   : pcre2_match(code, units, subject.size(), from, 0, data, context);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    rc = pcre2_match(code, units, subject.size(), from, PCRE2_NO_JIT, data, context);
  }
  return rc;
}

namespace {

int64_t ThreadNanoseconds() { return ClockNanoseconds(CLOCK_THREAD_CPUTIME_ID); }

}  // namespace

int Regex16::SearchWithin(MatchEnvironment& environment, std::u16string_view subject, size_t from,
                          size_t last, Budget* budget) {
  const int rc =
      Run(environment, subject, from, kAttemptEffort, last == subject.size() ? PCRE2_UNSET : last);
  if (rc != PCRE2_ERROR_MATCHLIMIT) return rc;
  return BudgetedSearch(environment, subject, from, last, budget);
}

// The search from `from` to `end`, where an attempt needed more than kAttemptEffort (see Effort).
int Regex16::BudgetedSearch(MatchEnvironment& environment, std::u16string_view subject, size_t from,
                            size_t end, Budget* budget) {
  uint64_t& effort = budget->effort;
  effort = std::max(effort, 2 * uint64_t{kAttemptEffort});
  for (;;) {
    if (budget->nanoseconds <= 0) return PCRE2_ERROR_MATCHLIMIT;
    // A window of start positions, of which none may take more than `effort`.
    const uint64_t positions = std::max<uint64_t>(1, kWindowEffort / effort);
    const size_t last = positions > end - from ? end : from + positions - 1;
    const int64_t before = ThreadNanoseconds();
    int rc = Run(environment, subject, from, effort,
                 anchored_ || last == subject.size() ? PCRE2_UNSET : last);
    const int64_t took = ThreadNanoseconds() - before;
    budget->nanoseconds -= took;
    if (rc == PCRE2_ERROR_MATCHLIMIT) {
      // An attempt of the window needs more: the window again, under twice the limit, if that
      // (which may take twice as long) fits in what is left.
      if (effort >= kMaxRunEffort || budget->nanoseconds < 2 * took) return rc;
      effort = std::min(effort * 2, kMaxRunEffort);
      continue;
    }
    if (rc != PCRE2_ERROR_NOMATCH || anchored_ || last == end) return rc;
    // Behind the window the search goes on as it began, and where an attempt is costly again,
    // in windows under the limit reached.
    from = last + 1;
    rc = Run(environment, subject, from, kAttemptEffort, end == subject.size() ? PCRE2_UNSET : end);
    if (rc != PCRE2_ERROR_MATCHLIMIT) return rc;
  }
}

// Where PCRE2 would try every start position, the search skips to those where a match may
// begin, and runs the pattern from the first of a cluster of them to the last: positions less
// than kStartGap apart share one run, as a run costs more than the few positions between.
int Regex16::SearchStarts(MatchEnvironment& environment, std::u16string_view subject, size_t from,
                          Budget* budget) {
  size_t next = starts_.Next(subject, from);
  while (next != std::u16string_view::npos) {
    const size_t first = next;
    size_t last = first;
    while ((next = starts_.Next(subject, last + 1)) != std::u16string_view::npos &&
           next - last < kStartGap) {
      last = next;
    }
    const int rc = SearchWithin(environment, subject, first, last, budget);
    if (rc != PCRE2_ERROR_NOMATCH) return rc;
  }
  return PCRE2_ERROR_NOMATCH;
}

void Regex16::StartUnits::SetUnit(char16_t unit) {
  active_ = true;
  single_ = true;
  unit_ = unit;
}

void Regex16::StartUnits::SetMap(const uint8_t* map) {
  active_ = true;
  for (uint32_t u = 0; u < 255; ++u) {
    if ((map[u / 8] >> (u % 8)) & 1) low_[u / 64] |= uint64_t{1} << (u % 64);
  }
  wide_ = (map[31] >> 7) & 1;
}

void Regex16::StartUnits::NarrowByPairs(const pcre2_code* probe) {
  // Each pair costs a partial match at compile time: a set of many units is left as it is.
  constexpr size_t kMostFirstUnits = 8;
  std::vector<char16_t> firsts;
  for (char16_t u = 0; u < 128; ++u) {
    if (Has(u)) firsts.push_back(u);
  }
  if (firsts.empty() || firsts.size() > kMostFirstUnits) return;
  const std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create(1, nullptr));
  if (data == nullptr) return;
  for (const char16_t first : firsts) {
    std::array<uint64_t, 2> seconds{};
    for (char16_t second = 0; second < 128; ++second) {
      const char16_t pair[2] = {first, second};
      // A match, or one that the end of the pair cuts short, may begin with the pair.
      const int rc = pcre2_match(probe, reinterpret_cast<PCRE2_SPTR>(pair), 2, 0,
                                 PCRE2_ANCHORED | PCRE2_PARTIAL_HARD, data.get(), nullptr);
      if (rc != PCRE2_ERROR_NOMATCH) seconds[second / 64] |= uint64_t{1} << (second % 64);
    }
    seconds_.push_back(seconds);
    pairs_[first] = static_cast<uint8_t>(seconds_.size());
  }
  pairBits_.assign(128 * 128 / 64, 0);
  for (uint32_t pair = 0; pair < 128 * 128; ++pair) {
    const char16_t two[2] = {static_cast<char16_t>(pair >> 7), static_cast<char16_t>(pair & 127)};
    if (StartsAt(std::u16string_view(two, 2), 0))
      pairBits_[pair / 64] |= uint64_t{1} << (pair % 64);
  }
}

bool Regex16::StartUnits::StartsAt(std::u16string_view subject, size_t at) const {
  const char16_t u = subject[at];
  if (!Has(u)) return false;
  if (u >= 128 || pairs_[u] == 0 || at + 1 == subject.size() || subject[at + 1] >= 128) return true;
  const char16_t v = subject[at + 1];
  return ((seconds_[pairs_[u] - 1][v / 64] >> (v % 64)) & 1) != 0;
}

size_t Regex16::StartUnits::Next(std::u16string_view subject, size_t from) const {
  size_t i = from;
  if (single_) {
    for (; (i = subject.find(unit_, i)) != std::u16string_view::npos; ++i) {
      if (StartsAt(subject, i)) return i;
    }
    return i;
  }
  if (!pairBits_.empty()) {
    const char16_t* units = subject.data();
    for (; i + 1 < subject.size(); ++i) {
      const uint32_t u = units[i], v = units[i + 1];
      if ((u | v) >= 128) {
        if (StartsAt(subject, i)) return i;
      } else if (const uint32_t pair = u << 7 | v; (pairBits_[pair / 64] >> (pair % 64)) & 1) {
        return i;
      }
    }
  }
  for (; i < subject.size(); ++i) {
    if (StartsAt(subject, i)) return i;
  }
  return std::u16string_view::npos;
}

RegexResult Regex16::Search(std::u16string_view subject, size_t start,
                            std::vector<RegexGroup>* groups) {
  if (code_ == nullptr || start > subject.size()) return RegexResult::kNoMatch;
  MatchEnvironment& environment = ThreadEnvironment();
  if (environment.context() == nullptr) return RegexResult::kGaveUp;
  const uint64_t units = subject.size() - start;
  environment.BeginCall(kCalloutBase + kCalloutsPerUnit * units);
  Budget budget{kBudgetBase + kBudgetPerUnit * static_cast<int64_t>(units), 0};
  const int rc = starts_.Active()
                     ? SearchStarts(environment, subject, start, &budget)
                     : SearchWithin(environment, subject, start, subject.size(), &budget);
  if (rc == PCRE2_ERROR_NOMATCH) return RegexResult::kNoMatch;
  if (rc < 0) return RegexResult::kGaveUp;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_.get());
  if (groups->size() != size_t{groups_} + 1) groups->resize(size_t{groups_} + 1);
  RegexGroup* out = groups->data();
  for (size_t g = 0; g <= groups_; ++g) {
    RegexGroup& group = out[g];
    const size_t n = g == 0 ? 0 : numbers_[g];  // the translation's own groups are skipped
    const PCRE2_SIZE from = ovector[2 * n];
    if (from == PCRE2_UNSET || n >= static_cast<size_t>(rc)) {
      group = RegexGroup{};
    } else {
      group = RegexGroup{from, ovector[2 * n + 1], true};
    }
  }
  return RegexResult::kMatch;
}

}  // namespace korvelan::platform
