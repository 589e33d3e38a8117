// The translator in three parts: this file reads the ECMAScript grammar and decides what to
// write; ecma_draft.h writes it, with the rewrites that PCRE2 needs, as a draft that holds
// placeholders; ecma_renumber.h numbers the groups and resolves the placeholders.
#include "platform/ecma_pattern.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/decimal.h"
#include "platform/ecma_draft.h"
#include "platform/ecma_identifier.h"
#include "platform/ecma_renumber.h"

namespace korvelan::platform {
namespace {

using detail::Complement;
using detail::EcmaDraft;
using detail::kDigitRanges;
using detail::kNoUnit;
using detail::kUnbounded;
using detail::kWordRanges;
using detail::Normalize;
using detail::Range;
using detail::Ranges;
using detail::RenumberDraft;
using detail::Repeat;
using detail::Span;
using detail::Then;

constexpr int kEnd = -1;
constexpr uint32_t kMaxQuantifier = 65535;  // PCRE2's largest repeat count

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

// One element of a class: a single unit, or a set from \d \w \s and their negations.
struct ClassAtom {
  bool isSet = false;
  uint32_t unit = 0;
  Ranges set;
};

// Reads an ECMAScript pattern by its grammar, in recursive descent (Disjunction, Term, Atom,
// Group, escapes, classes), and writes the PCRE2 pattern through an EcmaDraft: what to write,
// and which of its rewrites a piece needs, is decided here; how, there.
class Translator {
 public:
  Translator(std::u16string_view pattern, PatternForm form)
      : p_(pattern), draft_(form == PatternForm::kCompact) {}

  bool Run(EcmaTranslation* result) {
    if (!ScanGroups()) return false;
    Span span;
    if (!Disjunction(0, &span) || i_ != p_.size()) return false;  // a ')' without its '('
    draft_.AppendDefinitions();
    draft_.RewriteOpenCandidates(0);
    RenumberDraft(draft_, groupCount_, result);
    result->groups = groupCount_;
    result->hasLookaround = hasLookaround_;
    result->unevenAlternation = unevenAlternation_ || draft_.UnevenPrefixGroups();
    // The compact form's groups of shared prefixes carry no position: they count as uneven
    // before any repeat.
    result->unevenBeforeRepeat =
        (unevenAlternation_ && lastOpenRepeat_ > firstUneven_) || draft_.UnevenPrefixGroups();
    result->leadingLookahead = leadingLookahead_;
    return true;
  }

 private:
  int Peek(size_t ahead = 0) const {
    return i_ + ahead < p_.size() ? static_cast<int>(p_[i_ + ahead]) : kEnd;
  }

  // Counts the capturing groups and collects their names: a back-reference may name a group
  // that comes later in the pattern. Refuses nesting deeper than kMaxEcmaNesting here, so that
  // the parse, which recurses once per level, never goes deeper.
  bool ScanGroups();

  // *span: the lengths that the alternatives can match. Notes an uneven alternation (see
  // EcmaTranslation) at `depth` (0: the pattern's top level).
  bool Disjunction(int depth, Span* span);

  // Whether a braced quantifier {n}, {n,} or {n,m} starts at the current position.
  bool AtBracedQuantifier() const;

  enum class AtomKind { kOther, kCapturingGroup, kPlainGroup, kLookaround };

  // An atom with its quantifier. *span: the lengths it can match.
  bool Term(int depth, Span* span);

  // What Atom read.
  struct AtomShape {
    bool quantifiable = true;
    Span span{1, 1};  // the lengths it can match
    AtomKind kind = AtomKind::kOther;
    uint32_t group = 0;   // the capturing group that the atom is, if any
    size_t branches = 0;  // a group's branches
  };

  // An atom without its quantifier.
  bool Atom(int depth, AtomShape* shape);

  // Reads a quantifier into *text (empty when none follows) and its counts into *least and
  // *most (kUnbounded for none).
  bool Quantifier(bool quantifiable, std::u16string* text, uint32_t* least, uint64_t* most);

  // Reads decimal digits; false when the number exceeds PCRE2's repeat limit.
  bool Number(uint32_t* value);

  // *span: the lengths the group can match; *group: its number when it captures.
  bool Group(int depth, bool* quantifiable, Span* span, uint32_t* group, AtomKind* kind);

  // A capturing group, or in a copy without captures a plain one.
  void OpenCapture(uint32_t* group, AtomKind* kind);

  // A literal unit that is the atom.
  void Literal(uint32_t unit) {
    atomUnit_ = unit;
    draft_.EmitUnit(unit);
  }

  // A set of units that is the atom (see EcmaDraft::EmitSet).
  void EmitSetAtom(const Ranges& ranges) { wideSet_ = draft_.EmitSet(ranges); }

  // Legacy octal escape: up to three octal digits whose value stays below 256.
  uint32_t Octal();

  // Character escapes shared by atoms and classes, the backslash already consumed: \f \n \r \t
  // \v \xhh \uhhhh, or the escaped character itself.
  uint32_t CharacterEscape();

  // The set of the class escape \d \D \w \W \s or \S with letter `e`; null for another letter.
  static const Ranges* SetEscape(int e, bool* negated);

  // *span: the lengths the escape can match (any for a back-reference).
  bool AtomEscape(Span* span);

  // One element of a class.
  bool ClassAtomAt(ClassAtom* atom);

  // A class [...] or [^...], written as its set.
  bool Class();

  std::u16string_view p_;
  EcmaDraft draft_;
  size_t i_ = 0;
  uint32_t groupCount_ = 0;
  uint32_t groupsOpened_ = 0;  // capturing groups met so far by the parse
  bool hasLookaround_ = false;
  bool unevenAlternation_ = false;
  // For EcmaTranslation::unevenBeforeRepeat and leadingLookahead: where the first uneven
  // alternation starts and the last unbounded repeat with more behind it ends, in the pattern;
  // whether a term of the current top-level branch takes a unit.
  size_t firstUneven_ = SIZE_MAX;
  size_t lastOpenRepeat_ = 0;
  bool consumed_ = false;
  bool leadingLookahead_ = false;
  bool wideSet_ = false;               // the atom being read is a set with units above 255
  size_t branches_ = 0;                // of the disjunction read last
  uint32_t atomUnit_ = kNoUnit;        // the literal unit that the atom read last is, if it is one
  uint32_t termUnit_ = kNoUnit;        // the same for the term read last, unquantified
  bool inLookbehind_ = false;          // the innermost assertion around the parse is a lookbehind
  bool captureless_ = false;           // writing a copy of groups without their captures
  std::vector<std::u16string> names_;  // by group number - 1; empty for unnamed groups
  bool hasNames_ = false;
};

bool Translator::ScanGroups() {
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

bool Translator::Disjunction(int depth, Span* span) {
  const size_t from = i_;
  Span first;
  bool even = true;
  bool emptyBranch = false;
  const size_t start = draft_.Size();
  // The alternatives while each is a run of literal units (compact form only).
  std::vector<std::u16string> words;
  bool literal = draft_.Compact();
  for (size_t alternatives = 0;; ++alternatives) {
    Span alternative;
    const size_t branchOpen = draft_.OpenCandidates();
    if (literal) words.emplace_back();
    while (Peek() != kEnd && Peek() != '|' && Peek() != ')') {
      const size_t termOpen = draft_.OpenCandidates();
      Span term;
      if (!Term(depth, &term)) return false;
      literal = literal && termUnit_ != kNoUnit;
      if (literal) words.back() += static_cast<char16_t>(termUnit_);
      // A term that takes at least one unit closes the candidates before it in the branch.
      if (term.least > 0) {
        draft_.CloseCandidates(branchOpen, termOpen);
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
      branches_ = alternatives + 1;
      if (literal && alternatives > 0) {
        draft_.Truncate(start);
        draft_.EmitAlternativesByPrefix(words);
      }
      return true;
    }
    if (depth == 0) consumed_ = false;  // a new branch of the pattern
    draft_.Append(u'|');
    ++i_;
  }
}

bool Translator::AtBracedQuantifier() const {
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

bool Translator::Term(int depth, Span* span) {
  const size_t start = draft_.Size();
  const size_t openStart = draft_.OpenCandidates();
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
  if (most == kUnbounded && p_.find_first_not_of(u')', i_) != std::u16string_view::npos) {
    lastOpenRepeat_ = i_;
  }
  const AtomKind kind = shape.kind;
  const Span atom = shape.span;
  const bool group = kind != AtomKind::kOther;
  // Set at the end: the lookbehind's copy below reads the atom again, terms and all.
  const uint32_t termUnit = quantifier.empty() ? unit : kNoUnit;
  const uint64_t copies = most == kUnbounded ? std::max(least, 1u) : most;
  if (draft_.Compact() && copies > 1 && atom.most > 0 &&
      (kind == AtomKind::kCapturingGroup || kind == AtomKind::kPlainGroup)) {
    // PCRE2 writes the group out once for each count: its body once, called from each.
    draft_.ShareGroupBody(start + (kind == AtomKind::kCapturingGroup ? 1 : 3));
  }
  // Behind an assertion comes what follows it in the pattern, not the assertion's own
  // units: its candidates are rewritten whatever follows.
  if (kind == AtomKind::kLookaround) draft_.RewriteOpenCandidates(openStart);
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
    draft_.GuardEmptyIterations(start, kind == AtomKind::kCapturingGroup, shape.group, least);
  } else if (!quantifier.empty() && kind == AtomKind::kOther && wideSet_ && least == 0 &&
             most > 0) {
    draft_.NoteOptionalWideSet(start, most, &quantifier);
  }
  if (group && most == 0 && shape.branches > 1) {
    draft_.WrapNeverRunGroup(start);
  }
  draft_.Append(quantifier);
  if (inLookbehind_ && least == most && least > 1 && groupsOpened_ != groupsBefore) {
    // A lookbehind runs from right to left, so the iteration whose captures remain is the
    // leftmost: the captured copy comes first, then the other iterations without captures.
    // Only a group holds captures, and its copy is a group of its own.
    draft_.Truncate(draft_.Size() - quantifier.size());
    const bool captureless = std::exchange(captureless_, true);
    i_ = atomStart;
    AtomShape copy;
    Atom(depth, &copy);  // read successfully once already
    captureless_ = captureless;
    i_ = termEnd;
    if (least > 2) draft_.Append(u"{" + DecimalText(least - 1) + u"}");
  }
  *span = kind == AtomKind::kLookaround ? Span{} : Repeat(atom, least, most);
  if (depth == 0 && span->least > 0) consumed_ = true;
  termUnit_ = termUnit;
  return true;
}

bool Translator::Atom(int depth, AtomShape* shape) {
  const int c = Peek();
  wideSet_ = false;
  atomUnit_ = kNoUnit;
  switch (c) {
    case '^':
    case '$':
      draft_.Append(static_cast<char16_t>(c));
      ++i_;
      shape->quantifiable = false;
      shape->span = Span{};
      break;
    case '\\':
      if (Peek(1) == 'b' || Peek(1) == 'B') {
        draft_.Append(u'\\');
        draft_.Append(static_cast<char16_t>(Peek(1)));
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
      EmitSetAtom(Complement(kLineTerminators));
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
      Literal(u'{');
      ++i_;
      break;
    default:
      Literal(static_cast<uint32_t>(c));
      ++i_;
      break;
  }
  return true;
}

bool Translator::Quantifier(bool quantifiable, std::u16string* text, uint32_t* least,
                            uint64_t* most) {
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

bool Translator::Number(uint32_t* value) {
  uint64_t n = 0;
  while (IsDigit(Peek())) {
    n = std::min<uint64_t>(n * 10 + (Peek() - '0'), uint64_t{kMaxQuantifier} + 1);
    ++i_;
  }
  *value = static_cast<uint32_t>(n);
  return n <= kMaxQuantifier;
}

bool Translator::Group(int depth, bool* quantifiable, Span* span, uint32_t* group, AtomKind* kind) {
  ++i_;  // '('
  bool lookbehind = inLookbehind_;
  if (Peek() != '?') {
    OpenCapture(group, kind);
  } else if (Peek(1) == ':' || Peek(1) == '=' || Peek(1) == '!') {
    draft_.Append(u"(?");
    draft_.Append(static_cast<char16_t>(Peek(1)));
    *kind = Peek(1) == ':' ? AtomKind::kPlainGroup : AtomKind::kLookaround;
    hasLookaround_ = hasLookaround_ || *kind == AtomKind::kLookaround;
    leadingLookahead_ = leadingLookahead_ || (Peek(1) == '=' && !consumed_);
    if (*kind == AtomKind::kLookaround) lookbehind = false;
    i_ += 2;
  } else if (Peek(1) == '<' && (Peek(2) == '=' || Peek(2) == '!')) {
    draft_.Append(u"(?<");
    draft_.Append(static_cast<char16_t>(Peek(2)));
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
  draft_.Append(u')');
  ++i_;
  return true;
}

void Translator::OpenCapture(uint32_t* group, AtomKind* kind) {
  if (captureless_) {
    draft_.Append(u"(?:");
    *kind = AtomKind::kPlainGroup;
  } else {
    draft_.Append(u'(');
    *group = ++groupsOpened_;
    *kind = AtomKind::kCapturingGroup;
  }
}

uint32_t Translator::Octal() {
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

uint32_t Translator::CharacterEscape() {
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

const Ranges* Translator::SetEscape(int e, bool* negated) {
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

bool Translator::AtomEscape(Span* span) {
  ++i_;  // '\'
  const int e = Peek();
  if (e == kEnd || IsRefusedEscape(e)) return false;
  bool negated;
  if (const Ranges* set = SetEscape(e, &negated)) {
    ++i_;
    EmitSetAtom(negated ? Complement(*set) : *set);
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
      draft_.EmitBackReference(static_cast<uint32_t>(n));
      *span = Span{0, kUnbounded};
      return true;
    }
    i_ = start;  // no such group: an octal escape, or the digit 8 or 9
    if (e >= '8') {
      ++i_;
      Literal(static_cast<uint32_t>(e));
    } else {
      Literal(Octal());
    }
    return true;
  }
  if (e == '0') {
    Literal(IsDigit(Peek(1)) ? Octal() : (++i_, 0u));
    return true;
  }
  if (e == 'c') {
    if (IsAsciiLetter(Peek(1))) {
      Literal(static_cast<uint32_t>(Peek(1)) % 32);
      i_ += 2;
    } else {
      Literal(u'\\');  // a backslash; the c is read as an ordinary character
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
    draft_.EmitBackReference(static_cast<uint32_t>(found - names_.begin()) + 1);
    *span = Span{0, kUnbounded};
    return true;
  }
  Literal(CharacterEscape());
  return true;
}

bool Translator::ClassAtomAt(ClassAtom* atom) {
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

bool Translator::Class() {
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
  EmitSetAtom(negate ? Complement(normalized) : normalized);
  return true;
}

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
