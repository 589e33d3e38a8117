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
// (.* as (?:.+)?), which PCRE2's JIT reads correctly where it scans ahead.
//
// Refused (the translation fails, as a syntax error would): everything ECMAScript rejects
// (quantifiers with nothing to repeat such as a++ or ^*, (? followed by anything but : = ! <= <!
// or <name>, unbalanced parentheses, an unterminated class, {n,m} with n > m, a trailing
// backslash, duplicate or unknown group names), the PCRE escapes \A, \z and \K, quantifier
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

// Translates `pattern`; false when it is refused (*result is then unspecified).
bool TranslateEcmaPattern(std::u16string_view pattern, EcmaTranslation* result);

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_ECMA_PATTERN_H_
