// Translation of ECMAScript regular expressions into PCRE2 patterns of the same meaning.
//
// The input is an ECMAScript pattern without flags (case-sensitive, not multi-line, no u flag),
// with the web-compatibility grammar that JavaScript engines accept: a lone ] } or { that does
// not start a quantifier is literal, \8 and \9 are the digits, \1 to \7 beyond the number of
// groups are octal escapes, \c before a character other than a letter is a backslash, and a
// backslash before any other character that has no meaning is that character (\Z, \h, \e, \Q,
// \p, ...). Every literal, class and escape is written out explicitly, so that the PCRE2 reading
// of the same text never enters: `.` excludes exactly \n, \r, U+2028 and U+2029; \s and \S are
// the ECMAScript white-space and line-terminator set; a class is a list of ranges of 16-bit
// units; named groups become numbered groups with \k<name> a numbered back-reference; each
// iteration of a group that may match empty, quantified with a minimum of 0 or 1, runs past a
// callout (?C{n}) or (?C{n,m}) that lets the matcher fail the iteration when group n (the
// iteration) is empty and, given m, does not start where group m (the loop) does; a class with
// units above 255 under a quantifier with a minimum of 0, behind which the rest of the pattern
// can match empty, is written as an optional group around the class repeated at least once
// (.* as (?:.+)?), which PCRE2's JIT reads correctly where it scans ahead; a quantified group
// that can match no unit runs once, or never ({0}) without a minimum; inside a lookbehind,
// which ECMAScript runs from right to left, a counted group with captures is written as its
// captured copy followed by the other iterations without captures, so that the leftmost
// iteration's captures remain. Group names are read as ECMAScript reads them (ID_Start, '$' or
// '_' first, then ID_Continue, '$', U+200C or U+200D, with \u escapes; ecma_identifier.h).
//
// Refused (the translation fails, as a syntax error would): everything ECMAScript rejects
// (quantifiers with nothing to repeat such as a++ or ^*, (? followed by anything but : = ! <= <!
// or <name>, unbalanced parentheses, an unterminated class, {n,m} with n > m, a trailing
// backslash, invalid, duplicate or unknown group names), the PCRE escapes \A, \z and \K, quantifier
// bounds above 65535, and group nesting deeper than kMaxEcmaNesting (found before the parse,
// which recurses once per level).
//
// Stateless; may run on any thread.
#ifndef KORVELAN_PLATFORM_ECMA_PATTERN_H_
#define KORVELAN_PLATFORM_ECMA_PATTERN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvelan::platform {

inline constexpr int kMaxEcmaNesting = 200;

struct EcmaTranslation {
  std::u16string pcre;  // the PCRE2 pattern
  uint32_t groups = 0;  // capturing groups of the ECMAScript pattern
  // The PCRE2 group number of each of them (index 0 unused): the translation adds groups of
  // its own, so the numbers may differ.
  std::vector<uint32_t> groupNumbers;
  bool hasLookaround = false;  // the pattern holds a lookahead or lookbehind
  // The pattern holds an alternation with a branch that can match empty, or, inside a group,
  // one whose branches may match different numbers of units.
  bool unevenAlternation = false;
  // The two shapes in which PCRE2 10.42's start-up optimizations miss matches: an uneven
  // alternation with a repeat without upper bound behind its start and more of the pattern
  // behind the repeat ((a|)b*a, (?:aa|a)a*a, (?:ab|a)b+(?<!b)) ...
  bool unevenBeforeRepeat = false;
  // ... and a lookahead that a match may meet before any of its units ((?=a)b?a, \b(?=a)b?a).
  bool leadingLookahead = false;
  // How deep the PCRE2 pattern nests parentheses (callouts included): the translation adds
  // groups of its own around some of the pattern's groups.
  uint32_t nesting = 0;
};

// kPlain writes the pattern for speed. kCompact writes it for the size of PCRE2's compiled code,
// which is limited (to 64 K units with the link size of 2 that Debian's library is built with),
// at some cost in speed: each class that is not one of PCRE2's own escapes, and the body of a
// group that PCRE2 would write out once for each count ((?:ab){8192}), stands once in a DEFINE
// group and is called from where it was; alternatives that are runs of literal units share
// their common prefixes. Both forms mean the same.
enum class PatternForm { kPlain, kCompact };

// Translates `pattern`; false when it is refused (*result is then unspecified).
bool TranslateEcmaPattern(std::u16string_view pattern, EcmaTranslation* result,
                          PatternForm form = PatternForm::kPlain);

// For tests: true makes every translation in the process take the compact form, so that the
// cases written for the plain one can check it; false gives each the form it asks for again.
void SetCompactFormForTesting(bool compact);

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_ECMA_PATTERN_H_
