#include "platform/regex16.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/ecma_pattern.h"

namespace korvelan::platform {
namespace {

// Effort limits. The match limit bounds backtracking (a pathological pattern ends within tens
// of milliseconds); the depth and heap limits bound the interpreter's memory.
constexpr uint32_t kMatchLimit = 30'000'000;
constexpr uint32_t kDepthLimit = 5'000'000;
constexpr uint32_t kHeapLimitKiB = 256u * 1024;
constexpr size_t kJitStackStart = 32u << 10;
// Callouts cost more than ordinary steps and do not count against the match limit: a match
// gives up after this many.
constexpr uint64_t kCalloutLimit = 2'000'000;

constexpr uint32_t kCompileOptions = PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF |
                                     PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY |
                                     PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C;

// The callout (?C{n}) or (?C{n,m}) that the translator puts behind each iteration of a loop
// whose group may match empty: a non-zero result fails the iteration when group n (the
// iteration) is empty and, for (?C{n,m}), does not start where group m (the loop) starts.
int RejectEmptyIteration(pcre2_callout_block* block, void* budget) {
  if (block->callout_string == nullptr) return 0;
  uint64_t& left = *static_cast<uint64_t*>(budget);
  if (left == 0) return PCRE2_ERROR_CALLOUT;  // ends the match: given up
  --left;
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

// The match context of this thread: the limits and a JIT stack that grows on demand.
class MatchEnvironment {
 public:
  MatchEnvironment() {
    context_ = pcre2_match_context_create(nullptr);
    if (context_ == nullptr) return;
    pcre2_set_match_limit(context_, kMatchLimit);
    pcre2_set_depth_limit(context_, kDepthLimit);
    pcre2_set_heap_limit(context_, kHeapLimitKiB);
    pcre2_set_callout(context_, RejectEmptyIteration, &calloutBudget_);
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
  void RefillCalloutBudget() { calloutBudget_ = kCalloutLimit; }

 private:
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
  uint64_t calloutBudget_ = kCalloutLimit;
};

MatchEnvironment& ThreadEnvironment() {
  thread_local MatchEnvironment environment;
  return environment;
}

}  // namespace

void SetJitStackMaxForTesting(size_t bytes) { ThreadEnvironment().SetJitStackMax(bytes); }

Regex16::~Regex16() { Reset(); }

Regex16::Regex16(Regex16&& other) noexcept
    : code_(std::exchange(other.code_, nullptr)),
      data_(std::exchange(other.data_, nullptr)),
      groups_(std::exchange(other.groups_, 0)),
      numbers_(std::move(other.numbers_)),
      jitted_(std::exchange(other.jitted_, false)) {}

Regex16& Regex16::operator=(Regex16&& other) noexcept {
  if (this != &other) {
    Reset();
    code_ = std::exchange(other.code_, nullptr);
    data_ = std::exchange(other.data_, nullptr);
    groups_ = std::exchange(other.groups_, 0);
    numbers_ = std::move(other.numbers_);
    jitted_ = std::exchange(other.jitted_, false);
  }
  return *this;
}

void Regex16::Reset() noexcept {
  pcre2_match_data_free(data_);
  pcre2_code_free(code_);
  data_ = nullptr;
  code_ = nullptr;
  groups_ = 0;
  numbers_.clear();
  jitted_ = false;
}

bool Regex16::Compile(std::u16string_view pattern, Mode mode, bool jit) {
  Reset();
  EcmaTranslation translation;
  if (!TranslateEcmaPattern(pattern, &translation)) return false;
  const std::u16string& translated = translation.pcre;
  uint32_t options = kCompileOptions;
  if (mode == Mode::kWhole) options |= PCRE2_ANCHORED | PCRE2_ENDANCHORED;
  // PCRE2 10.42's start-up optimizations miss matches in two kinds of pattern: some
  // lookaheads make it derive a wrong first or required unit ((?=a)b?a finds no match in
  // "a"), and the JIT's own ones go wrong behind a group whose branches can match different
  // lengths or nothing ((a|)b*a and (?:aa|a)a*a find no match in "ac" and "aa"). Without
  // them such patterns match correctly. A branch of the pattern's top level is examined on
  // its own, so only an empty one is counted there.
  if (translation.hasLookaround || translation.unevenAlternation) {
    options |= PCRE2_NO_START_OPTIMIZE;
  }
  pcre2_compile_context* compileContext = pcre2_compile_context_create(nullptr);
  if (compileContext == nullptr) return false;
  // The translation's own groups count towards PCRE2's limit (250 by default); the
  // translator has refused patterns that nest too deep themselves.
  pcre2_set_parens_nest_limit(compileContext, translation.nesting);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()),
                                   translated.size(), options, &error, &offset, compileContext);
  pcre2_compile_context_free(compileContext);
  if (code == nullptr) return false;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  if (data == nullptr) {
    pcre2_code_free(code);
    return false;
  }
  // Without JIT support the interpreter runs the same pattern.
  jitted_ = jit && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  code_ = code;
  data_ = data;
  groups_ = translation.groups;
  numbers_ = std::move(translation.groupNumbers);
  return true;
}

RegexResult Regex16::Search(std::u16string_view subject, size_t start,
                            std::vector<RegexGroup>* groups) {
  if (code_ == nullptr || start > subject.size()) return RegexResult::kNoMatch;
  MatchEnvironment& environment = ThreadEnvironment();
  pcre2_match_context* context = environment.context();
  if (context == nullptr) return RegexResult::kGaveUp;
  environment.RefillCalloutBudget();
  const auto* units = reinterpret_cast<PCRE2_SPTR>(subject.data());
  // The JIT entry point skips the checks that pcre2_match repeats on every call.
  int rc = jitted_ ? pcre2_jit_match(code_, units, subject.size(), start, 0, data_, context)
                   : pcre2_match(code_, units, subject.size(), start, 0, data_, context);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    environment.RefillCalloutBudget();
    rc = pcre2_match(code_, units, subject.size(), start, PCRE2_NO_JIT, data_, context);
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
