#include "platform/ecma_pattern.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/decimal.h"

namespace korvelan::platform {
namespace {

constexpr int kEnd = -1;
constexpr uint32_t kMaxUnit = 0xFFFF;
constexpr uint32_t kMaxQuantifier = 65535;  // PCRE2's largest repeat count

using Range = std::pair<uint32_t, uint32_t>;  // first and last unit, both included
using Ranges = std::vector<Range>;

const Ranges kDigitRanges = {{'0', '9'}};
const Ranges kWordRanges = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
// White space and line terminators of ECMAScript.
const Ranges kSpaceRanges = {{0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680},
                             {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F},
                             {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
const Ranges kLineTerminators = {{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}};

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsOctal(int c) { return c >= '0' && c <= '7'; }
bool IsAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int HexValue(int c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// The PCRE-only escapes that are refused rather than read as their letter.
bool IsRefusedEscape(int c) { return c == 'A' || c == 'z' || c == 'K'; }

Ranges Normalize(Ranges ranges) {
  std::sort(ranges.begin(), ranges.end());
  Ranges merged;
  for (const Range& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second + 1) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

Ranges Complement(const Ranges& normalized) {
  Ranges result;
  uint32_t next = 0;
  for (const Range& r : normalized) {
    if (r.first > next) result.push_back({next, r.first - 1});
    next = r.second + 1;
  }
  if (next <= kMaxUnit) result.push_back({next, kMaxUnit});
  return result;
}

// The numbers of units that a piece of a pattern can match: from `least` to `most`, where
// kUnbounded stands for no bound (and for a count too large to matter).
constexpr uint64_t kUnbounded = UINT64_MAX;
struct Span {
  uint64_t least = 0;
  uint64_t most = 0;
  bool Fixed() const { return least == most && most != kUnbounded; }
};
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > kUnbounded - b ? kUnbounded : a + b; }
uint64_t SaturatingTimes(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kUnbounded / b ? kUnbounded : a * b;
}
Span Then(Span a, Span b) {
  return {SaturatingAdd(a.least, b.least), SaturatingAdd(a.most, b.most)};
}
Span Repeat(Span a, uint64_t least, uint64_t most) {
  return {SaturatingTimes(a.least, least), SaturatingTimes(a.most, most)};
}

// One element of a class: a single unit, or a set from \d \w \s and their negations.
struct ClassAtom {
  bool isSet = false;
  uint32_t unit = 0;
  Ranges set;
};

// Placeholders in the first draft of the translation, resolved once every group is numbered:
// "(" kHiddenOpen id kHiddenOpen opens hidden group `id`; kUserGroup n and kHiddenGroup id name
// the PCRE2 number of the pattern's group n and of hidden group `id`. A literal unit in their
// range is always written by its number, so these units stand for nothing else.
constexpr char16_t kHiddenOpen = 0xFDD0;
constexpr char16_t kUserGroup = 0xFDD1;
constexpr char16_t kHiddenGroup = 0xFDD2;
// kOptionalOpen id kOptionalOpen and kOptionalClose id kOptionalClose stand before and after
// the class of candidate `id` (see Translator::NoteOptionalWideSet).
constexpr char16_t kOptionalOpen = 0xFDD3;
constexpr char16_t kOptionalClose = 0xFDD4;
bool IsPlaceholderUnit(uint32_t unit) { return unit >= 0xFDD0 && unit <= 0xFDEF; }

class Translator {
 public:
  explicit Translator(std::u16string_view pattern) : p_(pattern) {}

  bool Run(EcmaTranslation* result) {
    if (!ScanGroups()) return false;
    Span span;
    if (!Disjunction(0, &span) || i_ != p_.size()) return false;  // a ')' without its '('
    RewriteOpenCandidates(0);
    Resolve(result);
    return true;
  }

 private:
  int Peek(size_t ahead = 0) const {
    return i_ + ahead < p_.size() ? static_cast<int>(p_[i_ + ahead]) : kEnd;
  }

  // Counts the capturing groups and collects their names: a back-reference may name a group
  // that comes later in the pattern. Refuses nesting deeper than kMaxEcmaNesting here, so that
  // the parse, which recurses once per level, never goes deeper.
  bool ScanGroups() {
    int depth = 0;
    for (size_t i = 0; i < p_.size(); ++i) {
      const char16_t c = p_[i];
      if (c == u'\\') {
        ++i;
      } else if (c == u'[') {
        for (++i; i < p_.size() && p_[i] != u']'; ++i) {
          if (p_[i] == u'\\') ++i;
        }
      } else if (c == u')') {
        --depth;
      } else if (c == u'(') {
        if (++depth > kMaxEcmaNesting) return false;
        if (i + 1 < p_.size() && p_[i + 1] == u'?') {
          if (i + 3 < p_.size() && p_[i + 2] == u'<' && p_[i + 3] != u'=' && p_[i + 3] != u'!') {
            size_t end = i + 3;
            while (end < p_.size() && p_[end] != u'>') ++end;
            std::u16string name(p_.substr(i + 3, end - (i + 3)));
            if (std::find(names_.begin(), names_.end(), name) != names_.end()) return false;
            names_.resize(groupCount_);
            names_.push_back(std::move(name));
            ++groupCount_;
            hasNames_ = true;
          }
        } else {
          ++groupCount_;
        }
      }
    }
    return true;
  }

  // *span: the lengths that the alternatives can match. Notes an uneven alternation (see
  // EcmaTranslation) at `depth` (0: the pattern's top level).
  bool Disjunction(int depth, Span* span) {
    const size_t from = i_;
    Span first;
    bool even = true;
    bool emptyBranch = false;
    for (size_t alternatives = 0;; ++alternatives) {
      Span alternative;
      const size_t branchOpen = open_.size();
      while (Peek() != kEnd && Peek() != '|' && Peek() != ')') {
        const size_t termOpen = open_.size();
        Span term;
        if (!Term(depth, &term)) return false;
        // A term that takes at least one unit closes the candidates before it in the branch.
        if (term.least > 0) {
          open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(branchOpen),
                      open_.begin() + static_cast<std::ptrdiff_t>(termOpen));
        }
        alternative = Then(alternative, term);
      }
      emptyBranch = emptyBranch || alternative.least == 0;
      if (alternatives == 0) {
        first = alternative;
        *span = alternative;
      } else {
        even = even && first.Fixed() && alternative.Fixed() && alternative.least == first.least;
        span->least = std::min(span->least, alternative.least);
        span->most = std::max(span->most, alternative.most);
      }
      if (Peek() != '|') {
        if (alternatives > 0 && (emptyBranch || (depth > 0 && !even))) {
          unevenAlternation_ = true;
          firstUneven_ = std::min(firstUneven_, from);
        }
        return true;
      }
      if (depth == 0) consumed_ = false;  // a new branch of the pattern
      out_ += u'|';
      ++i_;
    }
  }

  // Whether a braced quantifier {n}, {n,} or {n,m} starts at the current position.
  bool AtBracedQuantifier() const {
    size_t k = i_ + 1;
    const auto digitsAt = [&](size_t& at) {
      const size_t from = at;
      while (at < p_.size() && IsDigit(p_[at])) ++at;
      return at > from;
    };
    if (!digitsAt(k)) return false;
    if (k < p_.size() && p_[k] == u',') {
      ++k;
      digitsAt(k);
    }
    return k < p_.size() && p_[k] == u'}';
  }

  enum class AtomKind { kOther, kCapturingGroup, kPlainGroup, kLookaround };

  // ECMAScript rejects an iteration that matches empty once the minimum count is reached,
  // where PCRE2 keeps it (with its captures) and ends the loop. Each iteration of a group that
  // may match empty, quantified with a minimum of 0 or 1, therefore passes a callout (see
  // regex16.cpp) that fails it when the iteration came out empty: with a minimum of 1 unless it
  // starts where the loop does (the first iteration, which PCRE2 never follows by another after
  // an empty one). The iteration is the group itself, or a hidden group around a non-capturing
  // one; the loop's start is a hidden empty group in front of it.
  void GuardEmptyIterations(size_t start, AtomKind kind, uint32_t group, uint32_t least) {
    std::u16string callout = u"(?C{";
    if (kind == AtomKind::kCapturingGroup) {
      AppendReference(&callout, kUserGroup, group);
    } else {
      const uint32_t hidden = ++hiddenCount_;
      out_.insert(start, HiddenOpen(hidden));
      out_ += u')';
      AppendReference(&callout, kHiddenGroup, hidden);
    }
    std::u16string prefix;
    if (least == 1) {
      const uint32_t loop = ++hiddenCount_;
      prefix = HiddenOpen(loop);
      prefix += u')';
      callout += u',';
      AppendReference(&callout, kHiddenGroup, loop);
    }
    prefix += u"(?:";
    out_.insert(start, prefix);
    out_ += callout;
    out_ += u"}))";
  }

  // PCRE2 10.42's JIT, when it scans the first units of a pattern to skip ahead to where a
  // match can start, reads a class that holds units above 255 as one unit that must be there,
  // even when its quantifier lets it match nothing; the subject must then hold that unit, so
  // aaaa.? misses "aaaa" at the end of a subject. That matters only where everything behind the
  // class can match empty too: a unit that the rest of the match needs takes the place that the
  // scan demands. Such a class is written in an optional group, which the scan reads
  // correctly: C*, C?, C{0,n} as (?:C+)?, (?:C)?, (?:C{1,n})?, lazy (?:C+?)??, ... . Every
  // iteration of the class takes one unit, so no empty iteration arises, and the tries come in
  // the same order. Elsewhere the class keeps its plain quantifier, which PCRE2 runs faster than
  // a group: written (?:.+)?fox, .*fox takes some thirty times as long.
  //
  // Whether everything behind the class can match empty is known only later, so the class is
  // written between placeholders and noted as a candidate, open until a term that needs a unit
  // follows it (Disjunction); the candidates still open at the end of the pattern are rewritten.
  void NoteOptionalWideSet(size_t start, uint64_t most, std::u16string* quantifier) {
    // A lazy quantifier is the only one longer than one unit that ends in '?'.
    const bool lazy = quantifier->size() > 1 && quantifier->back() == u'?';
    OptionalWideSet candidate;
    candidate.plain = std::move(*quantifier);
    quantifier->clear();
    if (most == kUnbounded) {
      candidate.inner = u"+";
    } else if (most > 1) {
      candidate.inner = u"{1," + DecimalText(static_cast<uint32_t>(most)) + u"}";
    }
    if (lazy && most > 1) candidate.inner += u'?';
    candidate.outer = lazy ? u"??" : u"?";
    const auto id = static_cast<uint32_t>(optionals_.size());
    optionals_.push_back(std::move(candidate));
    open_.push_back(id);
    std::u16string open(1, kOptionalOpen);
    AppendDecimal(open, id);
    open += kOptionalOpen;
    out_.insert(start, open);
    out_ += kOptionalClose;
    AppendDecimal(out_, id);
    out_ += kOptionalClose;
  }

  // Rewrites the open candidates from open_[from] on and closes them.
  void RewriteOpenCandidates(size_t from) {
    for (size_t k = from; k < open_.size(); ++k) optionals_[open_[k]].rewrite = true;
    open_.resize(from);
  }

  static std::u16string HiddenOpen(uint32_t id) {
    std::u16string open(1, u'(');
    open += kHiddenOpen;
    AppendDecimal(open, id);
    open += kHiddenOpen;
    return open;
  }
  static void AppendReference(std::u16string* out, char16_t kind, uint32_t number) {
    *out += kind;
    AppendDecimal(*out, number);
  }

  // Numbers every group in the order PCRE2 does (by its opening parenthesis) and writes the
  // final pattern with the placeholders replaced.
  void Resolve(EcmaTranslation* result) {
    std::vector<uint32_t> user(size_t{groupCount_} + 1, 0);
    std::vector<uint32_t> hidden(size_t{hiddenCount_} + 1, 0);
    uint32_t number = 0, users = 0;
    const auto readNumber = [&](size_t* at) {
      uint32_t n = 0;
      while (*at < out_.size() && IsDigit(out_[*at])) n = n * 10 + (out_[(*at)++] - u'0');
      return n;
    };
    uint32_t depth = 0;
    result->nesting = 0;
    for (size_t i = 0; i < out_.size(); ++i) {
      if (out_[i] == u'\\') {
        ++i;
      } else if (out_[i] == kOptionalOpen || out_[i] == kOptionalClose) {
        size_t at = i + 1;
        if (optionals_[readNumber(&at)].rewrite) {
          if (out_[i] == kOptionalOpen) {
            result->nesting = std::max(result->nesting, ++depth);
          } else {
            --depth;
          }
        }
        i = at;  // the closing placeholder
      } else if (out_[i] == u')') {
        --depth;
      } else if (out_[i] == u'(') {
        result->nesting = std::max(result->nesting, ++depth);
        if (i + 1 < out_.size() && out_[i + 1] == kHiddenOpen) {
          size_t at = i + 2;
          hidden[readNumber(&at)] = ++number;
        } else if (i + 1 == out_.size() || out_[i + 1] != u'?') {
          user[++users] = ++number;
        }
      }
    }
    std::u16string& pcre = result->pcre;
    pcre.clear();
    for (size_t i = 0; i < out_.size(); ++i) {
      const char16_t c = out_[i];
      if (c == kHiddenOpen) {
        size_t at = i + 1;
        readNumber(&at);
        i = at;  // the closing kHiddenOpen
      } else if (c == kOptionalOpen || c == kOptionalClose) {
        size_t at = i + 1;
        const OptionalWideSet& candidate = optionals_[readNumber(&at)];
        if (c == kOptionalOpen) {
          if (candidate.rewrite) pcre += u"(?:";
        } else if (candidate.rewrite) {
          pcre += candidate.inner;
          pcre += u')';
          pcre += candidate.outer;
        } else {
          pcre += candidate.plain;
        }
        i = at;
      } else if (c == kUserGroup || c == kHiddenGroup) {
        size_t at = i + 1;
        const uint32_t n = readNumber(&at);
        AppendDecimal(pcre, c == kUserGroup ? user[n] : hidden[n]);
        i = at - 1;
      } else {
        pcre += c;
      }
    }
    result->groups = groupCount_;
    result->groupNumbers = std::move(user);
    result->hasLookaround = hasLookaround_;
    result->unevenAlternation = unevenAlternation_;
    result->unevenBeforeRepeat = unevenAlternation_ && lastOpenRepeat_ > firstUneven_;
    result->leadingLookahead = leadingLookahead_;
  }

  // An atom with its quantifier. *span: the lengths it can match.
  bool Term(int depth, Span* span) {
    const size_t start = out_.size();
    const size_t openStart = open_.size();
    bool quantifiable = true;
    Span atom{1, 1};
    AtomKind kind = AtomKind::kOther;
    uint32_t group = 0;  // the capturing group that the atom is, if any
    const int c = Peek();
    wideSet_ = false;
    switch (c) {
      case '^':
      case '$':
        out_ += static_cast<char16_t>(c);
        ++i_;
        quantifiable = false;
        atom = Span{};
        break;
      case '\\':
        if (Peek(1) == 'b' || Peek(1) == 'B') {
          out_ += u'\\';
          out_ += static_cast<char16_t>(Peek(1));
          i_ += 2;
          quantifiable = false;
          atom = Span{};
        } else if (!AtomEscape(&atom)) {
          return false;
        }
        break;
      case '(':
        if (!Group(depth, &quantifiable, &atom, &group, &kind)) return false;
        break;
      case '.':
        EmitSet(Complement(kLineTerminators));
        ++i_;
        break;
      case '[':
        if (!Class()) return false;
        break;
      case '*':
      case '+':
      case '?':
        return false;  // nothing to repeat
      case '{':
        if (AtBracedQuantifier()) return false;
        EmitUnit(u'{');
        ++i_;
        break;
      default:
        EmitUnit(static_cast<uint32_t>(c));
        ++i_;
        break;
    }
    std::u16string quantifier;
    uint32_t least = 1;
    uint64_t most = 1;
    if (!Quantifier(quantifiable, &quantifier, &least, &most)) return false;
    if (most == kUnbounded && p_.find_first_not_of(u')', i_) != std::u16string_view::npos) {
      lastOpenRepeat_ = i_;
    }
    // Behind an assertion comes what follows it in the pattern, not the assertion's own
    // units: its candidates are rewritten whatever follows.
    if (kind == AtomKind::kLookaround) RewriteOpenCandidates(openStart);
    if (!quantifier.empty() && kind == AtomKind::kLookaround && least == 0) {
      // ECMAScript rejects every iteration of an assertion once none is required, so the
      // assertion never runs; {0} keeps its groups numbered.
      quantifier = u"{0}";
    } else if (!quantifier.empty() && atom.least == 0 && least <= 1 &&
               (kind == AtomKind::kCapturingGroup || kind == AtomKind::kPlainGroup)) {
      GuardEmptyIterations(start, kind, group, least);
    } else if (!quantifier.empty() && kind == AtomKind::kOther && wideSet_ && least == 0 &&
               most > 0) {
      NoteOptionalWideSet(start, most, &quantifier);
    }
    out_ += quantifier;
    *span = kind == AtomKind::kLookaround ? Span{} : Repeat(atom, least, most);
    if (depth == 0 && span->least > 0) consumed_ = true;
    return true;
  }

  // Reads a quantifier into *text (empty when none follows) and its counts into *least and
  // *most (kUnbounded for none).
  bool Quantifier(bool quantifiable, std::u16string* text, uint32_t* least, uint64_t* most) {
    const int c = Peek();
    if (c == '*' || c == '+' || c == '?') {
      if (!quantifiable) return false;
      *text += static_cast<char16_t>(c);
      *least = c == '+' ? 1 : 0;
      *most = c == '?' ? 1 : kUnbounded;
      ++i_;
    } else if (c == '{' && AtBracedQuantifier()) {
      if (!quantifiable) return false;
      ++i_;
      uint32_t low = 0, high = 0;
      if (!Number(&low)) return false;
      *least = low;
      *most = low;
      *text += u'{';
      AppendDecimal(*text, low);
      if (Peek() == ',') {
        ++i_;
        *text += u',';
        *most = kUnbounded;
        if (Peek() != '}') {
          if (!Number(&high) || high < low) return false;
          AppendDecimal(*text, high);
          *most = high;
        }
      }
      ++i_;  // '}'
      *text += u'}';
    } else {
      return true;
    }
    if (Peek() == '?') {
      *text += u'?';
      ++i_;
    }
    return true;
  }

  // Reads decimal digits; false when the number exceeds PCRE2's repeat limit.
  bool Number(uint32_t* value) {
    uint64_t n = 0;
    while (IsDigit(Peek())) {
      n = std::min<uint64_t>(n * 10 + (Peek() - '0'), uint64_t{kMaxQuantifier} + 1);
      ++i_;
    }
    *value = static_cast<uint32_t>(n);
    return n <= kMaxQuantifier;
  }

  // *span: the lengths the group can match; *group: its number when it captures.
  bool Group(int depth, bool* quantifiable, Span* span, uint32_t* group, AtomKind* kind) {
    ++i_;  // '('
    if (Peek() != '?') {
      out_ += u'(';
      *group = ++groupsOpened_;
      *kind = AtomKind::kCapturingGroup;
    } else if (Peek(1) == ':' || Peek(1) == '=' || Peek(1) == '!') {
      out_ += u"(?";
      out_ += static_cast<char16_t>(Peek(1));
      *kind = Peek(1) == ':' ? AtomKind::kPlainGroup : AtomKind::kLookaround;
      hasLookaround_ = hasLookaround_ || *kind == AtomKind::kLookaround;
      leadingLookahead_ = leadingLookahead_ || (Peek(1) == '=' && !consumed_);
      i_ += 2;
    } else if (Peek(1) == '<' && (Peek(2) == '=' || Peek(2) == '!')) {
      out_ += u"(?<";
      out_ += static_cast<char16_t>(Peek(2));
      i_ += 3;
      *quantifiable = false;
      *kind = AtomKind::kLookaround;
      hasLookaround_ = true;
    } else if (Peek(1) == '<') {
      i_ += 2;
      const size_t start = i_;
      while (Peek() != kEnd && Peek() != '>') ++i_;
      if (Peek() != '>' || !ValidName(p_.substr(start, i_ - start))) return false;
      ++i_;
      out_ += u'(';
      *group = ++groupsOpened_;
      *kind = AtomKind::kCapturingGroup;
    } else {
      return false;  // inline flags, atomic groups, recursion, comments, ...
    }
    Span body;
    if (!Disjunction(depth + 1, &body) || Peek() != ')') return false;
    *span = *kind == AtomKind::kLookaround ? Span{} : body;
    out_ += u')';
    ++i_;
    return true;
  }

  static bool ValidName(std::u16string_view name) {
    if (name.empty() || IsDigit(name[0])) return false;
    for (char16_t c : name) {
      if (!(IsAsciiLetter(c) || IsDigit(c) || c == u'_' || c == u'$' || c >= 0x80)) return false;
    }
    return true;
  }

  // Legacy octal escape: up to three octal digits whose value stays below 256.
  uint32_t Octal() {
    const int first = Peek();
    uint32_t value = static_cast<uint32_t>(first - '0');
    ++i_;
    const int maxMore = first <= '3' ? 2 : 1;
    for (int k = 0; k < maxMore && IsOctal(Peek()); ++k) {
      value = value * 8 + static_cast<uint32_t>(Peek() - '0');
      ++i_;
    }
    return value;
  }

  // Character escapes shared by atoms and classes, the backslash already consumed: \f \n \r \t
  // \v \xhh \uhhhh, or the escaped character itself.
  uint32_t CharacterEscape() {
    const int e = Peek();
    ++i_;
    switch (e) {
      case 'f':
        return 0x0C;
      case 'n':
        return 0x0A;
      case 'r':
        return 0x0D;
      case 't':
        return 0x09;
      case 'v':
        return 0x0B;
      case 'x':
      case 'u': {
        const int digits = e == 'x' ? 2 : 4;
        uint32_t value = 0;
        for (int k = 0; k < digits; ++k) {
          const int h = HexValue(Peek(static_cast<size_t>(k)));
          if (h < 0) return static_cast<uint32_t>(e);  // not an escape: the letter itself
          value = value * 16 + static_cast<uint32_t>(h);
        }
        i_ += static_cast<size_t>(digits);
        return value;
      }
      default:
        return static_cast<uint32_t>(e);
    }
  }

  static const Ranges* SetEscape(int e, bool* negated) {
    *negated = e == 'D' || e == 'W' || e == 'S';
    switch (e) {
      case 'd':
      case 'D':
        return &kDigitRanges;
      case 'w':
      case 'W':
        return &kWordRanges;
      case 's':
      case 'S':
        return &kSpaceRanges;
      default:
        return nullptr;
    }
  }

  // *span: the lengths the escape can match (any for a back-reference).
  bool AtomEscape(Span* span) {
    ++i_;  // '\'
    const int e = Peek();
    if (e == kEnd || IsRefusedEscape(e)) return false;
    bool negated;
    if (const Ranges* set = SetEscape(e, &negated)) {
      ++i_;
      EmitSet(negated ? Complement(*set) : *set);
      return true;
    }
    if (e >= '1' && e <= '9') {
      const size_t start = i_;
      uint64_t n = 0;
      while (IsDigit(Peek()) && n <= groupCount_) {
        n = n * 10 + static_cast<uint64_t>(Peek() - '0');
        ++i_;
      }
      while (IsDigit(Peek())) ++i_;
      if (n <= groupCount_) {
        EmitBackReference(static_cast<uint32_t>(n));
        *span = Span{0, kUnbounded};
        return true;
      }
      i_ = start;  // no such group: an octal escape, or the digit 8 or 9
      if (e >= '8') {
        ++i_;
        EmitUnit(static_cast<uint32_t>(e));
      } else {
        EmitUnit(Octal());
      }
      return true;
    }
    if (e == '0') {
      EmitUnit(IsDigit(Peek(1)) ? Octal() : (++i_, 0u));
      return true;
    }
    if (e == 'c') {
      if (IsAsciiLetter(Peek(1))) {
        EmitUnit(static_cast<uint32_t>(Peek(1)) % 32);
        i_ += 2;
      } else {
        EmitUnit(u'\\');  // a backslash; the c is read as an ordinary character
      }
      return true;
    }
    if (e == 'k' && hasNames_) {
      if (Peek(1) != '<') return false;
      i_ += 2;
      const size_t start = i_;
      while (Peek() != kEnd && Peek() != '>') ++i_;
      if (Peek() != '>' || i_ == start) return false;
      const auto found = std::find(names_.begin(), names_.end(), p_.substr(start, i_ - start));
      if (found == names_.end()) return false;
      ++i_;
      EmitBackReference(static_cast<uint32_t>(found - names_.begin()) + 1);
      *span = Span{0, kUnbounded};
      return true;
    }
    EmitUnit(CharacterEscape());
    return true;
  }

  bool ClassAtomAt(ClassAtom* atom) {
    const int c = Peek();
    if (c == kEnd) return false;
    ++i_;
    if (c != '\\') {
      atom->unit = static_cast<uint32_t>(c);
      return true;
    }
    const int e = Peek();
    if (e == kEnd || IsRefusedEscape(e) || (e == 'k' && hasNames_)) return false;
    bool negated;
    if (const Ranges* set = SetEscape(e, &negated)) {
      ++i_;
      atom->isSet = true;
      atom->set = negated ? Complement(*set) : *set;
    } else if (e == 'b') {
      ++i_;
      atom->unit = 0x08;
    } else if (IsOctal(e)) {
      atom->unit = Octal();
    } else if (e == 'c') {
      const int letter = Peek(1);
      if (IsAsciiLetter(letter) || IsDigit(letter) || letter == '_') {
        atom->unit = static_cast<uint32_t>(letter) % 32;
        i_ += 2;
      } else {
        atom->unit = u'\\';
      }
    } else {
      atom->unit = CharacterEscape();
    }
    return true;
  }

  bool Class() {
    ++i_;  // '['
    const bool negate = Peek() == '^';
    if (negate) ++i_;
    Ranges ranges;
    const auto add = [&](const ClassAtom& a) {
      if (a.isSet) {
        ranges.insert(ranges.end(), a.set.begin(), a.set.end());
      } else {
        ranges.push_back({a.unit, a.unit});
      }
    };
    for (;;) {
      if (Peek() == kEnd) return false;
      if (Peek() == ']') {
        ++i_;
        break;
      }
      ClassAtom first;
      if (!ClassAtomAt(&first)) return false;
      if (Peek() == '-' && Peek(1) != ']' && Peek(1) != kEnd) {
        ++i_;
        ClassAtom last;
        if (!ClassAtomAt(&last)) return false;
        if (first.isSet || last.isSet) {
          add(first);  // a set at either end: both atoms and the dash itself
          ranges.push_back({'-', '-'});
          add(last);
        } else if (first.unit > last.unit) {
          return false;
        } else {
          ranges.push_back({first.unit, last.unit});
        }
      } else {
        add(first);
      }
    }
    const Ranges normalized = Normalize(std::move(ranges));
    EmitSet(negate ? Complement(normalized) : normalized);
    return true;
  }

  // \uhhhh: the form of a unit's number that PCRE2 reads under PCRE2_ALT_BSUX.
  void EmitHex(uint32_t unit) {
    static const char16_t kHex[] = u"0123456789abcdef";
    out_ += u"\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out_ += kHex[(unit >> shift) & 15];
  }

  static bool IsPlainInPcre(uint32_t unit) {
    return IsAsciiLetter(static_cast<int>(unit)) || IsDigit(static_cast<int>(unit)) || unit == '_';
  }

  // A literal unit: letters and digits as they are, ASCII punctuation escaped, everything
  // else by its number, so that PCRE2 reads exactly this one unit.
  void EmitUnit(uint32_t unit) {
    if (IsPlainInPcre(unit) || (unit >= 0x80 && !IsPlaceholderUnit(unit))) {
      out_ += static_cast<char16_t>(unit);
    } else if (unit > 0x20 && unit < 0x7F) {
      out_ += u'\\';
      out_ += static_cast<char16_t>(unit);
    } else {
      EmitHex(unit);
    }
  }

  void EmitClassUnit(uint32_t unit) {
    if (IsPlainInPcre(unit)) {
      out_ += static_cast<char16_t>(unit);
    } else {
      EmitHex(unit);
    }
  }

  // A set of units (normalized ranges) as a PCRE2 class; the empty set never matches. Notes in
  // wideSet_ whether the set is empty or holds units above 255, which PCRE2 writes as a class
  // of its extended kind (a single unit aside).
  void EmitSet(const Ranges& ranges) {
    wideSet_ = ranges.empty() || ranges.back().second > 0xFF;
    if (ranges.empty()) {
      out_ += u"[^\\u0000-\\uffff]";
      return;
    }
    out_ += u'[';
    for (const Range& r : ranges) {
      EmitClassUnit(r.first);
      if (r.second != r.first) {
        if (r.second != r.first + 1) out_ += u'-';
        EmitClassUnit(r.second);
      }
    }
    out_ += u']';
  }

  // In a group of its own: PCRE2's JIT fails a repeated reference to an unset group, which
  // matches empty here, when it stands bare (\g{1}+).
  void EmitBackReference(uint32_t group) {
    out_ += u"(?:\\g{";
    AppendReference(&out_, kUserGroup, group);
    out_ += u"})";
  }

  std::u16string_view p_;
  std::u16string out_;  // the draft, with placeholders
  size_t i_ = 0;
  uint32_t groupCount_ = 0;
  uint32_t groupsOpened_ = 0;  // capturing groups met so far by the parse
  uint32_t hiddenCount_ = 0;
  bool hasLookaround_ = false;
  bool unevenAlternation_ = false;
  // For EcmaTranslation::unevenBeforeRepeat and leadingLookahead: where the first uneven
  // alternation starts and the last unbounded repeat with more behind it ends, in the pattern;
  // whether a term of the current top-level branch takes a unit.
  size_t firstUneven_ = SIZE_MAX;
  size_t lastOpenRepeat_ = 0;
  bool consumed_ = false;
  bool leadingLookahead_ = false;
  bool wideSet_ = false;  // the atom being read is a set with units above 255
  // A class with units above 255 under a quantifier with a minimum of 0, and how to write it.
  struct OptionalWideSet {
    std::u16string plain;         // the quantifier as it is
    std::u16string inner, outer;  // in an optional group: (?:C inner) outer
    bool rewrite = false;
  };
  std::vector<OptionalWideSet> optionals_;
  // The candidates behind which everything parsed so far may match empty.
  std::vector<uint32_t> open_;
  std::vector<std::u16string> names_;  // by group number - 1; empty for unnamed groups
  bool hasNames_ = false;
};

}  // namespace

bool TranslateEcmaPattern(std::u16string_view pattern, EcmaTranslation* result) {
  return Translator(pattern).Run(result);
}

}  // namespace korvelan::platform
