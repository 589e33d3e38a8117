#include "platform/ecma_draft.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/decimal.h"

namespace korvelan::platform::detail {
namespace {

// How deep the compact form factors prefixes out of alternatives.
constexpr int kMaxPrefixLevels = 32;
constexpr uint32_t kMaxUnit = 0xFFFF;

bool IsPlaceholderUnit(uint32_t unit) { return unit >= 0xFDD0 && unit <= 0xFDEF; }
bool IsPlainInPcre(uint32_t unit) {
  return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') ||
         (unit >= '0' && unit <= '9') || unit == '_';
}
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > kUnbounded - b ? kUnbounded : a + b; }
uint64_t SaturatingTimes(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kUnbounded / b ? kUnbounded : a * b;
}

}  // namespace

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

Span Then(Span a, Span b) {
  return {SaturatingAdd(a.least, b.least), SaturatingAdd(a.most, b.most)};
}

Span Repeat(Span a, uint64_t least, uint64_t most) {
  return {SaturatingTimes(a.least, least), SaturatingTimes(a.most, most)};
}

// ECMAScript rejects an iteration that matches empty once the minimum count is reached,
// where PCRE2 keeps it (with its captures) and ends the loop. Each iteration of a group that
// may match empty, quantified with a minimum of 0 or 1, therefore passes a callout (see
// regex16.cpp) that fails it when the iteration came out empty: with a minimum of 1 unless it
// starts where the loop does (the first iteration, which PCRE2 never follows by another after
// an empty one). The iteration is the group itself, or a hidden group around a non-capturing
// one; the loop's start is a hidden empty group in front of it.
void EcmaDraft::GuardEmptyIterations(size_t start, bool capturing, uint32_t group, uint32_t least) {
  std::u16string callout = u"(?C{";
  if (capturing) {
    AppendReference(&callout, kUserGroup, group);
  } else {
    const uint32_t hidden = ++hiddenCount_;
    text_.insert(start, HiddenOpen(hidden));
    text_ += u')';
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
  text_.insert(start, prefix);
  text_ += callout;
  text_ += u"}))";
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
// follows it (CloseCandidates); the candidates still open at the end of the pattern are
// rewritten.
void EcmaDraft::NoteOptionalWideSet(size_t start, uint64_t most, std::u16string* quantifier) {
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
  text_.insert(start, open);
  text_ += kOptionalClose;
  AppendDecimal(text_, id);
  text_ += kOptionalClose;
}

void EcmaDraft::RewriteOpenCandidates(size_t from) {
  for (size_t k = from; k < open_.size(); ++k) optionals_[open_[k]].rewrite = true;
  open_.resize(from);
}

void EcmaDraft::CloseCandidates(size_t from, size_t to) {
  open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(from),
              open_.begin() + static_cast<std::ptrdiff_t>(to));
}

// PCRE2 looks past a group that never runs into its second branch when it checks whether the
// pattern is anchored, so (?:a|^b){0}c would find no match in "xc": in a group of one branch,
// which it skips as a whole, the branches are out of its sight.
void EcmaDraft::WrapNeverRunGroup(size_t start) {
  text_.insert(start, u"(?:");
  text_ += u')';
}

std::u16string EcmaDraft::HiddenOpen(uint32_t id) {
  std::u16string open(1, u'(');
  open += kHiddenOpen;
  AppendDecimal(open, id);
  open += kHiddenOpen;
  return open;
}

void EcmaDraft::AppendReference(std::u16string* out, char16_t kind, uint32_t number) {
  *out += kind;
  AppendDecimal(*out, number);
}

// Moves the text from `from` on into a shared definition and calls it there instead.
void EcmaDraft::Share(size_t from) {
  std::u16string text = text_.substr(from);
  text_.resize(from);
  auto [at, added] = definitionIds_.try_emplace(std::move(text), hiddenCount_ + 1);
  if (added) {
    ++hiddenCount_;
    definitions_.emplace_back(at->second, at->first);
  }
  text_ += u"(?";
  AppendReference(&text_, kHiddenGroup, at->second);
  text_ += u')';
}

// Shares the body of the group just written, which starts at `body` and ends before the last
// unit of the draft, unless it holds a group that captures (a call restores the captures it
// set) or a callout (which reads the captures of the loop around it).
void EcmaDraft::ShareGroupBody(size_t body) {
  for (size_t k = body; k + 1 < text_.size(); ++k) {
    if (text_[k] == u'\\') {
      ++k;
    } else if (text_[k] == u'(' && (text_[k + 1] != u'?' || text_[k + 2] == u'C')) {
      return;
    }
  }
  text_.pop_back();  // ')'
  Share(body);
  text_ += u')';
}

// The DEFINE group that holds the shared pieces.
void EcmaDraft::AppendDefinitions() {
  if (definitions_.empty()) return;
  text_ += kDefine;
  for (const auto& [id, text] : definitions_) {
    text_ += HiddenOpen(id);
    text_ += text;
    text_ += u')';
  }
  text_ += u')';
}

// Writes alternatives that are runs of literal units with their common prefixes factored
// out: cat|category|dog as cat(?:|egory)|dog. Alternatives whose next units differ cannot
// both match, so only their order relative to one that ends there (which matches with any
// other) matters: an alternative joins an earlier one with its next unit only when no
// alternative that ends comes between them. PCRE2 writes each unit of a literal in two units
// of compiled code, and each alternative in two more.
void EcmaDraft::EmitAlternativesByPrefix(const std::vector<std::u16string>& words) {
  std::vector<PrefixNode> nodes(1);
  for (size_t w = 0; w < words.size(); ++w) {
    size_t node = 0;
    for (size_t k = 0;; ++k) {
      PrefixNode& here = nodes[node];
      here.words.push_back(w);
      if (k == words[w].size()) {
        // A second alternative that ends here would match as the first did: it is left out.
        if (!here.ends) {
          here.next.emplace_back(kNoUnit, 0);
          here.ends = true;
          here.joinable.clear();
        }
        break;
      }
      const uint32_t unit = words[w][k];
      size_t found = 0;
      if (const auto joined = here.joinable.find(unit); joined != here.joinable.end()) {
        found = joined->second;
      } else {
        found = nodes.size();
        here.next.emplace_back(unit, found);
        here.joinable.emplace(unit, found);
        nodes.emplace_back();  // `here` is no longer valid
        nodes.back().length = k + 1;
      }
      node = found;
    }
  }
  EmitPrefixNode(nodes, words, 0, 0);
}

// Writes node `node` of EmitAlternativesByPrefix's tree and returns the lengths of the ends it
// writes. A node of several alternatives below the root is a group of its own; below
// kMaxPrefixLevels such nodes, a node writes the rest of its words as they are.
Span EcmaDraft::EmitPrefixNode(const std::vector<PrefixNode>& nodes,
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
  if (group) text_ += u"(?:";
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
      if (k > 0) text_ += u'|';
      const std::u16string& word = words[here.words[k]];
      for (size_t u = here.length; u < word.size(); ++u) EmitUnit(word[u]);
      note(k, Span{word.size() - here.length, word.size() - here.length});
    }
  } else {
    for (size_t k = 0; k < here.next.size(); ++k) {
      if (k > 0) text_ += u'|';
      Span branch;
      if (here.next[k].first != kNoUnit) {
        EmitUnit(here.next[k].first);
        branch = Then(Span{1, 1}, EmitPrefixNode(nodes, words, here.next[k].second, level + 1));
      }
      note(k, branch);
    }
  }
  if (group) {
    text_ += u')';
    if (!even) unevenPrefixGroups_ = true;
  }
  return Then(span, branches);
}

// \uhhhh: the form of a unit's number that PCRE2 reads under PCRE2_ALT_BSUX.
void EcmaDraft::EmitHex(uint32_t unit) {
  static const char16_t kHex[] = u"0123456789abcdef";
  text_ += u"\\u";
  for (int shift = 12; shift >= 0; shift -= 4) text_ += kHex[(unit >> shift) & 15];
}

// A literal unit: letters and digits as they are, ASCII punctuation escaped, everything
// else by its number, so that PCRE2 reads exactly this one unit.
void EcmaDraft::EmitUnit(uint32_t unit) {
  if (IsPlainInPcre(unit) || (unit >= 0x80 && !IsPlaceholderUnit(unit))) {
    text_ += static_cast<char16_t>(unit);
  } else if (unit > 0x20 && unit < 0x7F) {
    text_ += u'\\';
    text_ += static_cast<char16_t>(unit);
  } else {
    EmitHex(unit);
  }
}

void EcmaDraft::EmitClassUnit(uint32_t unit) {
  if (IsPlainInPcre(unit)) {
    text_ += static_cast<char16_t>(unit);
  } else {
    EmitHex(unit);
  }
}

bool EcmaDraft::EmitSet(const Ranges& ranges) {
  const bool wide = ranges.empty() || ranges.back().second > 0xFF;
  if (ranges.empty()) {
    const size_t start = text_.size();
    text_ += u"[^\\u0000-\\uffff]";
    if (compact_) Share(start);
    return wide;
  }
  // PCRE2's own \d and \w are ECMAScript's sets, its character tables being those of the "C"
  // locale without Unicode properties: one unit of compiled code where a class takes 17 or
  // more. Its JIT runs \w, \W and \D a little faster than their classes, but \d a little
  // slower than [0-9], which the plain form therefore keeps.
  if (const char16_t* escape = ShortSetEscape(ranges)) {
    text_ += escape;
    return wide;
  }
  const size_t start = text_.size();
  text_ += u'[';
  for (const Range& r : ranges) {
    EmitClassUnit(r.first);
    if (r.second != r.first) {
      if (r.second != r.first + 1) text_ += u'-';
      EmitClassUnit(r.second);
    }
  }
  text_ += u']';
  if (compact_) Share(start);
  return wide;
}

const char16_t* EcmaDraft::ShortSetEscape(const Ranges& ranges) const {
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
void EcmaDraft::EmitBackReference(uint32_t group) {
  text_ += u"(?:\\g{";
  AppendReference(&text_, kUserGroup, group);
  text_ += u"})";
}

}  // namespace korvelan::platform::detail
