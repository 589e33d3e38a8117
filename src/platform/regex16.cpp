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

constexpr uint32_t kCompileOptions = PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF |
                                     PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY |
                                     PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C;

// The match context of this thread: the limits and a JIT stack that grows on demand.
class MatchEnvironment {
 public:
  MatchEnvironment() {
    context_ = pcre2_match_context_create(nullptr);
    if (context_ == nullptr) return;
    pcre2_set_match_limit(context_, kMatchLimit);
    pcre2_set_depth_limit(context_, kDepthLimit);
    pcre2_set_heap_limit(context_, kHeapLimitKiB);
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

 private:
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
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
      jitted_(std::exchange(other.jitted_, false)) {}

Regex16& Regex16::operator=(Regex16&& other) noexcept {
  if (this != &other) {
    Reset();
    code_ = std::exchange(other.code_, nullptr);
    data_ = std::exchange(other.data_, nullptr);
    groups_ = std::exchange(other.groups_, 0);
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
  jitted_ = false;
}

bool Regex16::Compile(std::u16string_view pattern, Mode mode, bool jit) {
  Reset();
  std::u16string translated;
  uint32_t groups = 0;
  if (!TranslateEcmaPattern(pattern, &translated, &groups)) return false;
  uint32_t options = kCompileOptions;
  if (mode == Mode::kWhole) options |= PCRE2_ANCHORED | PCRE2_ENDANCHORED;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()),
                                   translated.size(), options, &error, &offset, nullptr);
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
  groups_ = groups;
  return true;
}

RegexResult Regex16::Search(std::u16string_view subject, size_t start,
                            std::vector<RegexGroup>* groups) {
  if (code_ == nullptr || start > subject.size()) return RegexResult::kNoMatch;
  pcre2_match_context* context = ThreadEnvironment().context();
  if (context == nullptr) return RegexResult::kGaveUp;
  const auto* units = reinterpret_cast<PCRE2_SPTR>(subject.data());
  // The JIT entry point skips the checks that pcre2_match repeats on every call.
  int rc = jitted_ ? pcre2_jit_match(code_, units, subject.size(), start, 0, data_, context)
                   : pcre2_match(code_, units, subject.size(), start, 0, data_, context);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    rc = pcre2_match(code_, units, subject.size(), start, PCRE2_NO_JIT, data_, context);
  }
  if (rc == PCRE2_ERROR_NOMATCH) return RegexResult::kNoMatch;
  if (rc < 0) return RegexResult::kGaveUp;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
  groups->resize(size_t{groups_} + 1);
  for (size_t g = 0; g <= groups_; ++g) {
    RegexGroup& group = (*groups)[g];
    const PCRE2_SIZE from = ovector[2 * g];
    if (from == PCRE2_UNSET || g >= static_cast<size_t>(rc)) {
      group = RegexGroup{};
    } else {
      group = RegexGroup{from, ovector[2 * g + 1], true};
    }
  }
  return RegexResult::kMatch;
}

}  // namespace korvelan::platform
