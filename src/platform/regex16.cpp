#include "platform/regex16.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/ecma_pattern.h"

namespace korvelan::platform {
namespace {

// Effort. PCRE2 bounds the effort of one match attempt, at one start position, by its match
// limit (counted by the JIT and by the interpreter in units of their own), and starts the count
// afresh at every start position; a search over a long subject could so take effort in
// proportion to the subject times the limit. A search call therefore has a budget of its own:
// - every attempt may take up to kAttemptEffort, which is not charged;
// - an attempt that needs more is run again on its own with twice the effort, then four times,
//   and so on, each run charged in full to the call's budget of kBudgetBase plus
//   kBudgetPerUnit for each unit of the subject from the start offset;
// - when the budget runs out, the call gives up.
// A whole-subject match has one start position: its one attempt may take the whole budget.
// A call thus takes at most about 2 * kAttemptEffort + 2 * kBudgetPerUnit effort per unit
// (every attempt below the threshold may run twice) plus 2 * kBudgetBase.
constexpr uint32_t kAttemptEffort = 256;
constexpr uint64_t kBudgetBase = 30'000'000;
constexpr uint64_t kBudgetPerUnit = 500;
constexpr uint64_t kMaxRunEffort = UINT32_MAX;  // the largest match limit PCRE2 takes
// The depth and heap limits bound the interpreter's memory.
constexpr uint32_t kDepthLimit = 5'000'000;
constexpr uint32_t kHeapLimitKiB = 256u * 1024;
constexpr size_t kJitStackStart = 32u << 10;
// Callouts cost more than ordinary steps and do not count against the match limit: a call
// gives up after this many.
constexpr uint64_t kCalloutLimit = 2'000'000;

constexpr uint32_t kCompileOptions = PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF |
                                     PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY |
                                     PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C;

// The callout in front of the attempt-marking copy of a pattern (see BudgetedSearch), and the
// result by which it ends a run once the attempt that the run was for has failed.
constexpr uint32_t kAttemptCallout = 255;
constexpr char16_t kMarkingPrefix[] = u"(?C255)(?:";
constexpr int kAttemptDone = -0x4000;  // below every PCRE2 error code

// What the callouts of one search call read and write.
struct CalloutState {
  uint64_t callouts = kCalloutLimit;  // callouts left to the call
  size_t attemptStart = 0;            // where the current attempt of the marking copy started
  size_t lastAttempt = SIZE_MAX;      // an attempt that starts beyond it ends the run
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
  if (block->callout_string == nullptr) {
    if (block->callout_number != kAttemptCallout) return 0;
    state.attemptStart = block->start_match;
    return block->start_match > state.lastAttempt ? kAttemptDone : 0;
  }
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
  void BeginCall() { state_ = CalloutState{}; }
  void SetMatchLimit(uint32_t limit) {
    if (limit == limit_) return;
    pcre2_set_match_limit(context_, limit);
    limit_ = limit;
  }

 private:
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
  uint32_t limit_ = kAttemptEffort;  // the match limit of context_
  CalloutState state_;
};

namespace {

MatchEnvironment& ThreadEnvironment() {
  thread_local MatchEnvironment environment;
  return environment;
}

// Compiles `pattern` under `options`, with room for `nesting` levels of parentheses; JIT
// compilation where asked and supported. Null when it does not compile.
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

}  // namespace

void SetJitStackMaxForTesting(size_t bytes) { ThreadEnvironment().SetJitStackMax(bytes); }

Regex16::~Regex16() { Reset(); }

Regex16::Regex16(Regex16&& other) noexcept { *this = std::move(other); }

Regex16& Regex16::operator=(Regex16&& other) noexcept {
  if (this != &other) {
    Reset();
    code_ = std::exchange(other.code_, nullptr);
    marking_ = std::exchange(other.marking_, nullptr);
    data_ = std::exchange(other.data_, nullptr);
    groups_ = std::exchange(other.groups_, 0);
    numbers_ = std::move(other.numbers_);
    translated_ = std::move(other.translated_);
    options_ = std::exchange(other.options_, 0);
    nesting_ = std::exchange(other.nesting_, 0);
    anchored_ = std::exchange(other.anchored_, false);
    jitted_ = std::exchange(other.jitted_, false);
    markingJitted_ = std::exchange(other.markingJitted_, false);
  }
  return *this;
}

void Regex16::Reset() noexcept {
  pcre2_match_data_free(data_);
  pcre2_code_free(code_);
  pcre2_code_free(marking_);
  data_ = nullptr;
  code_ = nullptr;
  marking_ = nullptr;
  groups_ = 0;
  numbers_.clear();
  translated_.clear();
  options_ = 0;
  nesting_ = 0;
  anchored_ = false;
  jitted_ = false;
  markingJitted_ = false;
}

bool Regex16::Compile(std::u16string_view pattern, Mode mode, bool jit, PatternForm form) {
  Reset();
  EcmaTranslation translation;
  if (!TranslateEcmaPattern(pattern, &translation, form)) return false;
  uint32_t options = kCompileOptions;
  if (mode == Mode::kWhole) options |= PCRE2_ANCHORED | PCRE2_ENDANCHORED;
  // PCRE2 10.42's start-up optimizations miss matches in two kinds of pattern: some
  // lookaheads make it derive a wrong first or required unit ((?=a)b?a finds no match in
  // "a"), and the JIT's own ones go wrong behind a group whose branches can match different
  // lengths or nothing ((a|)b*a and (?:aa|a)a*a find no match in "ac" and "aa"). Without
  // them such patterns match correctly. A branch of the pattern's top level is examined on
  // its own, so only an empty one is counted there. (The JIT's scan ahead also misreads a
  // class with units above 255 that may match nothing; the translator writes around that.)
  if (translation.hasLookaround || translation.unevenAlternation) {
    options |= PCRE2_NO_START_OPTIMIZE;
  }
  // One more level for the attempt-marking copy.
  const uint32_t nesting = translation.nesting + 1;
  bool jitted = false;
  int error = 0;
  pcre2_code* code = CompileCode(translation.pcre, options, nesting, jit, &jitted, &error);
  if (code == nullptr && error == PCRE2_ERROR_PATTERN_TOO_LARGE && form == PatternForm::kPlain) {
    return Compile(pattern, mode, jit, PatternForm::kCompact);
  }
  if (code == nullptr) return false;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  if (data == nullptr) {
    pcre2_code_free(code);
    return false;
  }
  code_ = code;
  data_ = data;
  jitted_ = jitted;
  anchored_ = mode == Mode::kWhole;
  groups_ = translation.groups;
  numbers_ = std::move(translation.groupNumbers);
  translated_ = std::move(translation.pcre);
  options_ = options;
  nesting_ = nesting;
  return true;
}

inline int Regex16::Run(MatchEnvironment& environment, bool marking, std::u16string_view subject,
                        size_t from, uint64_t effort) {
  pcre2_match_context* context = environment.context();
  pcre2_code* code = marking ? marking_ : code_;
  environment.SetMatchLimit(static_cast<uint32_t>(std::min(effort, kMaxRunEffort)));
  const auto* units = reinterpret_cast<PCRE2_SPTR>(subject.data());
  // The JIT entry point skips the checks that pcre2_match repeats on every call.
  int rc = (marking ? markingJitted_ : jitted_)
               ? pcre2_jit_match(code, units, subject.size(), from, 0, data_, context)
               : pcre2_match(code, units, subject.size(), from, 0, data_, context);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    rc = pcre2_match(code, units, subject.size(), from, PCRE2_NO_JIT, data_, context);
  }
  return rc;
}

// The copy of the pattern behind a callout that tells where each attempt starts; compiled on
// first need, as most searches never need it.
bool Regex16::EnsureMarking() {
  if (marking_ != nullptr) return true;
  std::u16string marked = kMarkingPrefix;
  marked += translated_;
  marked += u')';
  int error = 0;
  marking_ = CompileCode(marked, options_, nesting_, jitted_, &markingJitted_, &error);
  return marking_ != nullptr;
}

int Regex16::BudgetedSearch(MatchEnvironment& environment, std::u16string_view subject, size_t from,
                            uint64_t budget) {
  CalloutState& state = environment.state();
  for (;;) {
    // An attempt from `from` on needed more than kAttemptEffort: the marking copy finds which.
    if (!EnsureMarking()) return PCRE2_ERROR_MATCHLIMIT;
    state.attemptStart = from;
    state.lastAttempt = SIZE_MAX;
    int rc = Run(environment, true, subject, from, kAttemptEffort);
    if (rc != PCRE2_ERROR_MATCHLIMIT) return rc;
    from = state.attemptStart;  // the attempts before it found no match
    state.lastAttempt = from;
    uint64_t effort = kAttemptEffort;
    do {
      if (budget == 0 || effort >= kMaxRunEffort) return PCRE2_ERROR_MATCHLIMIT;
      effort = std::min({effort * 2, budget, kMaxRunEffort});
      budget -= effort;
      rc = Run(environment, true, subject, from, effort);
    } while (rc == PCRE2_ERROR_MATCHLIMIT);
    state.lastAttempt = SIZE_MAX;
    if (rc != kAttemptDone) return rc;
    from = state.attemptStart;  // the attempt behind the one that needed more
    rc = Run(environment, false, subject, from, kAttemptEffort);
    if (rc != PCRE2_ERROR_MATCHLIMIT) return rc;
  }
}

RegexResult Regex16::Search(std::u16string_view subject, size_t start,
                            std::vector<RegexGroup>* groups) {
  if (code_ == nullptr || start > subject.size()) return RegexResult::kNoMatch;
  MatchEnvironment& environment = ThreadEnvironment();
  if (environment.context() == nullptr) return RegexResult::kGaveUp;
  environment.BeginCall();
  const uint64_t budget = kBudgetBase + kBudgetPerUnit * (subject.size() - start);
  int rc = Run(environment, false, subject, start, anchored_ ? budget : kAttemptEffort);
  if (rc == PCRE2_ERROR_MATCHLIMIT && !anchored_) {
    rc = BudgetedSearch(environment, subject, start, budget);
  }
  if (rc == PCRE2_ERROR_NOMATCH) return RegexResult::kNoMatch;
  if (rc < 0) return RegexResult::kGaveUp;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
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
