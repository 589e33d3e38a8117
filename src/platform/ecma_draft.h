// The draft of a PCRE2 pattern that the ECMAScript translator writes (ecma_pattern.cpp reads
// the grammar and calls this writer), with the rewrites that PCRE2 10.42 needs.
//
// Some of what the draft must say is known only later than where it stands: the PCRE2 number of
// a group (the translation adds groups of its own, numbered among the pattern's by their
// opening parenthesis), and whether a class that may match nothing must go in an optional group
// (known once the rest of its branch is read). The draft holds placeholder units there, U+FDD0 to
// U+FDD4 of the noncharacters U+FDD0-U+FDEF, which a literal never stands as (it is escaped);
// ecma_renumber.h turns the draft into the final pattern.
//
// The draft's invariant, on which the renumbering's rescan relies: every literal unit is written
// as itself only when it is an ASCII letter, digit or '_', or a unit above 0x7F outside the
// placeholder range; ASCII punctuation is escaped by a backslash and every other unit written
// as \uhhhh, in classes too. So in the draft an unescaped '(' always opens a group and ')'
// always closes one, a '(' followed by '?' never captures, and a unit of the placeholder range
// is always a placeholder.
//
// Internal to the translator.
#ifndef KORVELAN_PLATFORM_ECMA_DRAFT_H_
#define KORVELAN_PLATFORM_ECMA_DRAFT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvelan::platform::detail {

using Range = std::pair<uint32_t, uint32_t>;  // first and last unit, both included
using Ranges = std::vector<Range>;

inline const Ranges kDigitRanges = {{'0', '9'}};
inline const Ranges kWordRanges = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};

// Sorted, with overlapping and adjacent ranges merged.
Ranges Normalize(Ranges ranges);
// Every unit that normalized ranges leave out.
Ranges Complement(const Ranges& normalized);

// The numbers of units that a piece of a pattern can match: from `least` to `most`, where
// kUnbounded stands for no bound (and for a count too large to matter).
inline constexpr uint64_t kUnbounded = UINT64_MAX;
struct Span {
  uint64_t least = 0;
  uint64_t most = 0;
  bool Fixed() const { return least == most && most != kUnbounded; }
};
Span Then(Span a, Span b);                           // one piece, then the other
Span Repeat(Span a, uint64_t least, uint64_t most);  // the piece, from least to most times

// No unit: an atom or term that is not a literal unit.
inline constexpr uint32_t kNoUnit = UINT32_MAX;

// Placeholders: "(" kHiddenOpen id kHiddenOpen opens hidden group `id`; kUserGroup n and
// kHiddenGroup id name the PCRE2 number of the pattern's group n and of hidden group `id`;
// kOptionalOpen id kOptionalOpen and kOptionalClose id kOptionalClose stand before and after
// the class of candidate `id` (see EcmaDraft::NoteOptionalWideSet).
inline constexpr char16_t kHiddenOpen = 0xFDD0;
inline constexpr char16_t kUserGroup = 0xFDD1;
inline constexpr char16_t kHiddenGroup = 0xFDD2;
inline constexpr char16_t kOptionalOpen = 0xFDD3;
inline constexpr char16_t kOptionalClose = 0xFDD4;

// The group of the compact form's shared pieces, which matches nothing itself.
inline constexpr std::u16string_view kDefine = u"(?(DEFINE)";

// A class with units above 255 under a quantifier with a minimum of 0, and how to write it.
struct OptionalWideSet {
  std::u16string plain;         // the quantifier as it is
  std::u16string inner, outer;  // in an optional group: (?:C inner) outer
  bool rewrite = false;
};

class EcmaDraft {
 public:
  // `compact`: PatternForm::kCompact (ecma_pattern.h).
  explicit EcmaDraft(bool compact) : compact_(compact) {}

  // ---- the text ----
  const std::u16string& Text() const { return text_; }
  size_t Size() const { return text_.size(); }
  void Append(std::u16string_view text) { text_ += text; }
  void Append(char16_t unit) { text_ += unit; }
  void Insert(size_t at, std::u16string_view text) { text_.insert(at, text); }
  void Truncate(size_t size) { text_.resize(size); }

  // A literal unit, escaped where PCRE2 could read it otherwise.
  void EmitUnit(uint32_t unit);
  // A set of units (normalized ranges) as a PCRE2 class or escape; the empty set never
  // matches. True when the set is empty or holds units above 255, which PCRE2 writes as a class
  // of its extended kind (a single unit aside).
  bool EmitSet(const Ranges& ranges);
  // A reference to the pattern's group `group`.
  void EmitBackReference(uint32_t group);

  // ---- rewrites for PCRE2 ----
  // The group or class from `start` to the end of the text, with the quantifier about to follow.
  void GuardEmptyIterations(size_t start, bool capturing, uint32_t group, uint32_t least);
  void NoteOptionalWideSet(size_t start, uint64_t most, std::u16string* quantifier);
  void WrapNeverRunGroup(size_t start);
  // The candidates of NoteOptionalWideSet that are open: behind which everything read so far
  // may match empty.
  size_t OpenCandidates() const { return open_.size(); }
  // Closes the open candidates from number `from` to before `to`: a unit is needed behind them.
  void CloseCandidates(size_t from, size_t to);
  // Rewrites the open candidates from number `from` on and closes them.
  void RewriteOpenCandidates(size_t from);

  // ---- the compact form ----
  bool Compact() const { return compact_; }
  // Shares the body of the group just written, which starts at `body`.
  void ShareGroupBody(size_t body);
  // Writes alternatives that are runs of literal units with their common prefixes factored out.
  void EmitAlternativesByPrefix(const std::vector<std::u16string>& words);
  // Ends the draft with the DEFINE group of the shared pieces.
  void AppendDefinitions();

  // ---- for the renumbering ----
  uint32_t HiddenGroups() const { return hiddenCount_; }
  const OptionalWideSet& Optional(uint32_t id) const { return optionals_[id]; }
  // Whether EmitAlternativesByPrefix wrote a group whose branches may match different
  // numbers of units (see EcmaTranslation::unevenAlternation).
  bool UnevenPrefixGroups() const { return unevenPrefixGroups_; }

 private:
  // A node of the tree by which EmitAlternativesByPrefix factors out common prefixes.
  struct PrefixNode {
    // The alternatives that go on from here, in order: a unit and the node behind it, or
    // kNoUnit for one that ends here.
    std::vector<std::pair<uint32_t, size_t>> next;
    std::vector<size_t> words;  // the alternatives through this node, in order
    size_t length = 0;          // of the prefix that leads here
    bool ends = false;          // an alternative ends here
    // The node behind each unit that an alternative may still join: none from before the one
    // that ends here.
    std::map<uint32_t, size_t> joinable;
  };

  static std::u16string HiddenOpen(uint32_t id);
  static void AppendReference(std::u16string* out, char16_t kind, uint32_t number);
  void EmitHex(uint32_t unit);
  void EmitClassUnit(uint32_t unit);
  const char16_t* ShortSetEscape(const Ranges& ranges) const;
  void Share(size_t from);
  Span EmitPrefixNode(const std::vector<PrefixNode>& nodes,
                      const std::vector<std::u16string>& words, size_t node, int level);

  const bool compact_;
  std::u16string text_;
  uint32_t hiddenCount_ = 0;
  std::vector<OptionalWideSet> optionals_;
  std::vector<uint32_t> open_;  // the open candidates
  // The compact form's shared pieces, each in a hidden group of the DEFINE group at the end:
  // their texts, and the hidden group of each text.
  std::vector<std::pair<uint32_t, std::u16string>> definitions_;
  std::map<std::u16string, uint32_t> definitionIds_;
  bool unevenPrefixGroups_ = false;
};

}  // namespace korvelan::platform::detail

#endif  // KORVELAN_PLATFORM_ECMA_DRAFT_H_
