#include "platform/ecma_pattern.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "platform/decimal.h"
#include "platform/ecma_identifier.h"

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
bool IsLeadSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsTrailSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
char32_t CombineSurrogates(char32_t lead, char32_t trail) {
  return 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00);
}

// Reads the hexadecimal digits of a \u escape as ECMAScript reads it in a group name, where the
// escape is read as under the u flag: \u{h...} up to U+10FFFF, or \uhhhh, with a lead surrogate
// and a trail surrogate in two such escapes standing for one code point. *at: behind the u.
bool ReadUnicodeEscape(std::u16string_view p, size_t* at, char32_t* c) {
  const auto hexAt = [&](size_t k) { return k < p.size() ? HexValue(p[k]) : -1; };
  size_t i = *at;
  if (i < p.size() && p[i] == u'{') {
    char32_t value = 0;
    size_t digits = 0;
    for (++i; hexAt(i) >= 0; ++i, ++digits) {
      value = value * 16 + static_cast<char32_t>(hexAt(i));
      if (value > 0x10FFFF) return false;
    }
    if (digits == 0 || i >= p.size() || p[i] != u'}') return false;
    *at = i + 1;
    *c = value;
    return true;
  }
  const auto fourAt = [&](size_t k, char32_t* value) {
    *value = 0;
    for (size_t d = 0; d < 4; ++d) {
      if (hexAt(k + d) < 0) return false;
      *value = *value * 16 + static_cast<char32_t>(hexAt(k + d));
    }
    return true;
  };
  if (!fourAt(i, c)) return false;
  i += 4;
  char32_t trail = 0;
  if (IsLeadSurrogate(*c) && i + 1 < p.size() && p[i] == u'\\' && p[i + 1] == u'u' &&
      fourAt(i + 2, &trail) && IsTrailSurrogate(trail)) {
    *c = CombineSurrogates(*c, trail);
    i += 6;
  }
  *at = i;
  return true;
}

// Reads a group name as ECMAScript does, from *at (behind its '<') to its '>', and leaves *at
// behind the '>'. A name starts with a code point of ID_Start, '$' or '_', and goes on with ones
// of ID_Continue, '$', U+200C or U+200D; each may be written as a \u escape, and a surrogate pair
// is one code point. *name: its code points in UTF-16, so that different spellings of one name
// compare equal. False when the name is not one.
bool ReadGroupName(std::u16string_view p, size_t* at, std::u16string* name) {
  name->clear();
  size_t i = *at;
  for (;;) {
    if (i >= p.size()) return false;
    char32_t c = p[i];
    if (c == u'>') {
      if (name->empty()) return false;
      *at = i + 1;
      return true;
    }
    if (c == u'\\') {
      if (i + 1 >= p.size() || p[i + 1] != u'u') return false;
      i += 2;
      if (!ReadUnicodeEscape(p, &i, &c)) return false;
    } else if (IsLeadSurrogate(c) && i + 1 < p.size() && IsTrailSurrogate(p[i + 1])) {
      c = CombineSurrogates(c, p[i + 1]);
      i += 2;
    } else {
      ++i;
    }
    const bool valid =
        c == U'$' || (name->empty() ? c == U'_' || IsUnicodeIdStart(c)
                                    : c == 0x200C || c == 0x200D || IsUnicodeIdContinue(c));
    if (!valid) return false;
    if (c > 0xFFFF) {
      *name += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      *name += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      *name += static_cast<char16_t>(c);
    }
  }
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

// No unit: an atom or term that is not a literal unit.
constexpr uint32_t kNoUnit = UINT32_MAX;
// The group of the compact form's shared pieces, which matches nothing itself.
constexpr std::u16string_view kDefine = u"(?(DEFINE)";
// How deep the compact form factors prefixes out of alternatives.
constexpr int kMaxPrefixLevels = 32;

class Translator {
 public:
  Translator(std::u16string_view pattern, PatternForm form)
      : p_(pattern), compact_(form == PatternForm::kCompact) {}

  bool Run(EcmaTranslation* result) {
    if (!ScanGroups()) return false;
    Span span;
    if (!Disjunction(0, &span) || i_ != p_.size()) return false;  // a ')' without its '('
    AppendDefinitions();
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
            std::u16string name;
            if (!ReadGroupName(p_, &end, &name)) return false;
            i = end - 1;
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
    Span first;
    bool even = true;
    bool emptyBranch = false;
    const size_t start = out_.size();
    // The alternatives while each is a run of literal units (compact form only).
    std::vector<std::u16string> words;
    bool literal = compact_;
    for (size_t alternatives = 0;; ++alternatives) {
      Span alternative;
      const size_t branchOpen = open_.size();
      if (literal) words.emplace_back();
      while (Peek() != kEnd && Peek() != '|' && Peek() != ')') {
        const size_t termOpen = open_.size();
        Span term;
        if (!Term(depth, &term)) return false;
        literal = literal && termUnit_ != kNoUnit;
        if (literal) words.back() += static_cast<char16_t>(termUnit_);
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
        if (alternatives > 0 && (emptyBranch || (depth > 0 && !even))) unevenAlternation_ = true;
        branches_ = alternatives + 1;
        if (literal && alternatives > 0) {
          out_.resize(start);
          EmitAlternativesByPrefix(words);
        }
        return true;
      }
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
        if (out_.compare(i, kDefine.size(), kDefine) == 0) {
          i += kDefine.size() - 1;
        } else if (i + 1 < out_.size() && out_[i + 1] == kHiddenOpen) {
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
  }

  // An atom with its quantifier. *span: the lengths it can match.
  bool Term(int depth, Span* span) {
    const size_t start = out_.size();
    const size_t openStart = open_.size();
    const size_t atomStart = i_;
    const uint32_t groupsBefore = groupsOpened_;
    AtomShape shape;
    if (!Atom(depth, &shape)) return false;
    const uint32_t unit = atomUnit_;
    std::u16string quantifier;
    uint32_t least = 1;
    uint64_t most = 1;
    if (!Quantifier(shape.quantifiable, &quantifier, &least, &most)) return false;
    const size_t termEnd = i_;
    const AtomKind kind = shape.kind;
    const Span atom = shape.span;
    const bool group = kind != AtomKind::kOther;
    termUnit_ = quantifier.empty() ? unit : kNoUnit;
    const uint64_t copies = most == kUnbounded ? std::max(least, 1u) : most;
    if (compact_ && copies > 1 && atom.most > 0 &&
        (kind == AtomKind::kCapturingGroup || kind == AtomKind::kPlainGroup)) {
      // PCRE2 writes the group out once for each count: its body once, called from each.
      ShareGroupBody(start + (kind == AtomKind::kCapturingGroup ? 1 : 3));
    }
    // Behind an assertion comes what follows it in the pattern, not the assertion's own
    // units: its candidates are rewritten whatever follows.
    if (kind == AtomKind::kLookaround) RewriteOpenCandidates(openStart);
    if (!quantifier.empty() && group && atom.most == 0) {
      // An iteration of a group that matches nothing is rejected once the minimum count is
      // reached, and every required one ends as the first did: the group runs once or, without
      // a minimum, never ({0} keeps its groups numbered). PCRE2 refuses such a quantifier
      // inside a lookbehind, and would copy the group for each count.
      quantifier = least == 0 ? u"{0}" : u"";
      least = std::min(least, 1u);
      most = least;
    } else if (!quantifier.empty() && atom.least == 0 && least <= 1 &&
               (kind == AtomKind::kCapturingGroup || kind == AtomKind::kPlainGroup)) {
      GuardEmptyIterations(start, kind, shape.group, least);
    } else if (!quantifier.empty() && kind == AtomKind::kOther && wideSet_ && least == 0 &&
               most > 0) {
      NoteOptionalWideSet(start, most, &quantifier);
    }
    if (group && most == 0 && shape.branches > 1) {
      // PCRE2 looks past a group that never runs into its second branch when it checks whether
      // the pattern is anchored, so (?:a|^b){0}c would find no match in "xc": in a group of one
      // branch, which it skips as a whole, the branches are out of its sight.
      out_.insert(start, u"(?:");
      out_ += u')';
    }
    out_ += quantifier;
    if (inLookbehind_ && least == most && least > 1 && groupsOpened_ != groupsBefore) {
      // A lookbehind runs from right to left, so the iteration whose captures remain is the
      // leftmost: the captured copy comes first, then the other iterations without captures.
      // Only a group holds captures, and its copy is a group of its own.
      out_.resize(out_.size() - quantifier.size());
      const bool captureless = std::exchange(captureless_, true);
      i_ = atomStart;
      AtomShape copy;
      Atom(depth, &copy);  // read successfully once already
      captureless_ = captureless;
      i_ = termEnd;
      if (least > 2) {
        out_ += u'{';
        AppendDecimal(out_, least - 1);
        out_ += u'}';
      }
    }
    *span = kind == AtomKind::kLookaround ? Span{} : Repeat(atom, least, most);
    return true;
  }

  // What Atom read.
  struct AtomShape {
    bool quantifiable = true;
    Span span{1, 1};  // the lengths it can match
    AtomKind kind = AtomKind::kOther;
    uint32_t group = 0;   // the capturing group that the atom is, if any
    size_t branches = 0;  // a group's branches
  };

  // An atom without its quantifier.
  bool Atom(int depth, AtomShape* shape) {
    const int c = Peek();
    wideSet_ = false;
    atomUnit_ = kNoUnit;
    switch (c) {
      case '^':
      case '$':
        out_ += static_cast<char16_t>(c);
        ++i_;
        shape->quantifiable = false;
        shape->span = Span{};
        break;
      case '\\':
        if (Peek(1) == 'b' || Peek(1) == 'B') {
          out_ += u'\\';
          out_ += static_cast<char16_t>(Peek(1));
          i_ += 2;
          shape->quantifiable = false;
          shape->span = Span{};
        } else if (!AtomEscape(&shape->span)) {
          return false;
        }
        break;
      case '(':
        if (!Group(depth, &shape->quantifiable, &shape->span, &shape->group, &shape->kind)) {
          return false;
        }
        shape->branches = branches_;
        atomUnit_ = kNoUnit;  // whatever the group's own atoms were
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
    bool lookbehind = inLookbehind_;
    if (Peek() != '?') {
      OpenCapture(group, kind);
    } else if (Peek(1) == ':' || Peek(1) == '=' || Peek(1) == '!') {
      out_ += u"(?";
      out_ += static_cast<char16_t>(Peek(1));
      *kind = Peek(1) == ':' ? AtomKind::kPlainGroup : AtomKind::kLookaround;
      hasLookaround_ = hasLookaround_ || *kind == AtomKind::kLookaround;
      if (*kind == AtomKind::kLookaround) lookbehind = false;
      i_ += 2;
    } else if (Peek(1) == '<' && (Peek(2) == '=' || Peek(2) == '!')) {
      out_ += u"(?<";
      out_ += static_cast<char16_t>(Peek(2));
      i_ += 3;
      *quantifiable = false;
      *kind = AtomKind::kLookaround;
      hasLookaround_ = true;
      lookbehind = true;
    } else if (Peek(1) == '<') {
      i_ += 2;
      std::u16string name;
      if (!ReadGroupName(p_, &i_, &name)) return false;
      OpenCapture(group, kind);
    } else {
      return false;  // inline flags, atomic groups, recursion, comments, ...
    }
    Span body;
    const bool outside = std::exchange(inLookbehind_, lookbehind);
    const bool read = Disjunction(depth + 1, &body);
    inLookbehind_ = outside;
    if (!read || Peek() != ')') return false;
    *span = *kind == AtomKind::kLookaround ? Span{} : body;
    out_ += u')';
    ++i_;
    return true;
  }

  // A capturing group, or in a copy without captures a plain one.
  void OpenCapture(uint32_t* group, AtomKind* kind) {
    if (captureless_) {
      out_ += u"(?:";
      *kind = AtomKind::kPlainGroup;
    } else {
      out_ += u'(';
      *group = ++groupsOpened_;
      *kind = AtomKind::kCapturingGroup;
    }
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
      std::u16string name;
      if (!ReadGroupName(p_, &i_, &name)) return false;
      const auto found = std::find(names_.begin(), names_.end(), name);
      if (found == names_.end()) return false;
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

  // ---- the compact form ----

  // Moves the text from `from` on into a shared definition and calls it there instead.
  void Share(size_t from) {
    std::u16string text = out_.substr(from);
    out_.resize(from);
    auto [at, added] = definitionIds_.try_emplace(std::move(text), hiddenCount_ + 1);
    if (added) {
      ++hiddenCount_;
      definitions_.emplace_back(at->second, at->first);
    }
    out_ += u"(?";
    AppendReference(&out_, kHiddenGroup, at->second);
    out_ += u')';
  }

  // Shares the body of the group just written, which starts at `body` and ends before the last
  // unit of the draft, unless it holds a group that captures (a call restores the captures it
  // set) or a callout (which reads the captures of the loop around it).
  void ShareGroupBody(size_t body) {
    for (size_t k = body; k + 1 < out_.size(); ++k) {
      if (out_[k] == u'\\') {
        ++k;
      } else if (out_[k] == u'(' && (out_[k + 1] != u'?' || out_[k + 2] == u'C')) {
        return;
      }
    }
    out_.pop_back();  // ')'
    Share(body);
    out_ += u')';
  }

  // The DEFINE group that holds the shared pieces.
  void AppendDefinitions() {
    if (definitions_.empty()) return;
    out_ += kDefine;
    for (const auto& [id, text] : definitions_) {
      out_ += HiddenOpen(id);
      out_ += text;
      out_ += u')';
    }
    out_ += u')';
  }

  // A node of the tree by which EmitAlternativesByPrefix factors out common prefixes.
  struct PrefixNode {
    // The alternatives that go on from here, in order: a unit and the node behind it, or
    // kNoUnit for one that ends here.
    std::vector<std::pair<uint32_t, size_t>> next;
    std::vector<size_t> words;  // the alternatives through this node, in order
    size_t length = 0;          // of the prefix that leads here
  };

  // Writes alternatives that are runs of literal units with their common prefixes factored
  // out: cat|category|dog as cat(?:|egory)|dog. Alternatives whose next units differ cannot
  // both match, so only their order relative to one that ends there (which matches with any
  // other) matters: an alternative joins an earlier one with its next unit only when no
  // alternative that ends comes between them. PCRE2 writes each unit of a literal in two units
  // of compiled code, and each alternative in two more.
  void EmitAlternativesByPrefix(const std::vector<std::u16string>& words) {
    std::vector<PrefixNode> nodes(1);
    for (size_t w = 0; w < words.size(); ++w) {
      size_t node = 0;
      for (size_t k = 0;; ++k) {
        nodes[node].words.push_back(w);
        std::vector<std::pair<uint32_t, size_t>>& next = nodes[node].next;
        if (k == words[w].size()) {
          // A second alternative that ends here would match as the first did: it is left out.
          if (std::none_of(next.begin(), next.end(),
                           [](const auto& e) { return e.first == kNoUnit; })) {
            next.emplace_back(kNoUnit, 0);
          }
          break;
        }
        const uint32_t unit = words[w][k];
        size_t found = 0;
        for (auto e = next.rbegin(); e != next.rend() && e->first != kNoUnit; ++e) {
          if (e->first == unit) {
            found = e->second;
            break;
          }
        }
        if (found == 0) {
          found = nodes.size();
          next.emplace_back(unit, found);
          nodes.emplace_back();
          nodes.back().length = k + 1;
        }
        node = found;
      }
    }
    EmitPrefixNode(nodes, words, 0, 0);
  }

  // Writes node `node` of EmitAlternativesByPrefix's tree; *span: the lengths of the ends it
  // writes. A node of several alternatives below the root is a group of its own; below
  // kMaxPrefixLevels such nodes, a node writes the rest of its words as they are.
  Span EmitPrefixNode(const std::vector<PrefixNode>& nodes,
                      const std::vector<std::u16string>& words, size_t node, int level) {
    Span span;
    // A chain of single units in a loop: the recursion goes only as deep as the levels.
    while (nodes[node].next.size() == 1 && nodes[node].next[0].first != kNoUnit) {
      EmitUnit(nodes[node].next[0].first);
      span = Then(span, Span{1, 1});
      node = nodes[node].next[0].second;
    }
    const PrefixNode& here = nodes[node];
    if (here.next.size() == 1) return span;  // the end of one alternative
    // The alternatives of the root stand as they are, those behind a prefix in a group.
    const bool group = level > 0 || node != 0;
    if (group) out_ += u"(?:";
    Span branches;
    bool even = true;
    const auto note = [&](size_t k, Span branch) {
      if (k == 0) {
        branches = branch;
        return;
      }
      even = even && branch.Fixed() && branches.Fixed() && branch.least == branches.least;
      branches = {std::min(branches.least, branch.least), std::max(branches.most, branch.most)};
    };
    if (level >= kMaxPrefixLevels) {
      for (size_t k = 0; k < here.words.size(); ++k) {
        if (k > 0) out_ += u'|';
        const std::u16string& word = words[here.words[k]];
        for (size_t u = here.length; u < word.size(); ++u) EmitUnit(word[u]);
        note(k, Span{word.size() - here.length, word.size() - here.length});
      }
    } else {
      for (size_t k = 0; k < here.next.size(); ++k) {
        if (k > 0) out_ += u'|';
        Span branch;
        if (here.next[k].first != kNoUnit) {
          EmitUnit(here.next[k].first);
          branch = Then(Span{1, 1}, EmitPrefixNode(nodes, words, here.next[k].second, level + 1));
        }
        note(k, branch);
      }
    }
    if (group) {
      out_ += u')';
      if (!even) unevenAlternation_ = true;
    }
    return Then(span, branches);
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
    atomUnit_ = unit;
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
      const size_t start = out_.size();
      out_ += u"[^\\u0000-\\uffff]";
      if (compact_) Share(start);
      return;
    }
    // PCRE2's own \d and \w are ECMAScript's sets, its character tables being those of the "C"
    // locale without Unicode properties: one unit of compiled code where a class takes 17 or
    // more. Its JIT runs \w, \W and \D a little faster than their classes, but \d a little
    // slower than [0-9], which the plain form therefore keeps.
    if (const char16_t* escape = ShortSetEscape(ranges)) {
      out_ += escape;
      return;
    }
    const size_t start = out_.size();
    out_ += u'[';
    for (const Range& r : ranges) {
      EmitClassUnit(r.first);
      if (r.second != r.first) {
        if (r.second != r.first + 1) out_ += u'-';
        EmitClassUnit(r.second);
      }
    }
    out_ += u']';
    if (compact_) Share(start);
  }

  const char16_t* ShortSetEscape(const Ranges& ranges) const {
    static const Ranges kNotDigit = Complement(kDigitRanges);
    static const Ranges kNotWord = Complement(kWordRanges);
    if (ranges == kDigitRanges) return compact_ ? u"\\d" : nullptr;
    if (ranges == kNotDigit) return u"\\D";
    if (ranges == kWordRanges) return u"\\w";
    if (ranges == kNotWord) return u"\\W";
    return nullptr;
  }

  // In a group of its own: PCRE2's JIT fails a repeated reference to an unset group, which
  // matches empty here, when it stands bare (\g{1}+).
  void EmitBackReference(uint32_t group) {
    out_ += u"(?:\\g{";
    AppendReference(&out_, kUserGroup, group);
    out_ += u"})";
  }

  std::u16string_view p_;
  const bool compact_;  // PatternForm::kCompact
  std::u16string out_;  // the draft, with placeholders
  size_t i_ = 0;
  uint32_t groupCount_ = 0;
  uint32_t groupsOpened_ = 0;  // capturing groups met so far by the parse
  uint32_t hiddenCount_ = 0;
  bool hasLookaround_ = false;
  bool unevenAlternation_ = false;
  bool wideSet_ = false;         // the atom being read is a set with units above 255
  size_t branches_ = 0;          // of the disjunction read last
  uint32_t atomUnit_ = kNoUnit;  // the literal unit that the atom read last is, if it is one
  uint32_t termUnit_ = kNoUnit;  // the same for the term read last, unquantified
  // The compact form's shared pieces, each in a hidden group of the DEFINE group at the end:
  // their texts, and the hidden group of each text.
  std::vector<std::pair<uint32_t, std::u16string>> definitions_;
  std::map<std::u16string, uint32_t> definitionIds_;
  bool inLookbehind_ = false;  // the innermost assertion around the parse is a lookbehind
  bool captureless_ = false;   // writing a copy of groups without their captures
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

namespace {
std::atomic<bool> gCompactForTesting{false};
}  // namespace

bool TranslateEcmaPattern(std::u16string_view pattern, EcmaTranslation* result, PatternForm form) {
  if (gCompactForTesting.load(std::memory_order_relaxed)) form = PatternForm::kCompact;
  return Translator(pattern, form).Run(result);
}

void SetCompactFormForTesting(bool compact) { gCompactForTesting.store(compact); }

}  // namespace korvelan::platform
