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
// units; named groups become numbered groups with \k<name> a numbered back-reference.
//
// Refused (the translation fails, as a syntax error would): everything ECMAScript rejects
// (quantifiers with nothing to repeat such as a++ or ^*, (? followed by anything but : = ! <= <!
// or <name>, unbalanced parentheses, an unterminated class, {n,m} with n > m, a trailing
// backslash, duplicate or unknown group names), the PCRE escapes \A, \z and \K, quantifier
// bounds above 65535, and group nesting deeper than kMaxEcmaNesting.
//
// Stateless; may run on any thread.
#ifndef KORVELAN_PLATFORM_ECMA_PATTERN_H_
#define KORVELAN_PLATFORM_ECMA_PATTERN_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace korvelan::platform {

inline constexpr int kMaxEcmaNesting = 200;

// Writes the PCRE2 form of `pattern` into *out and the number of its capturing groups into
// *groups; false when the pattern is refused (*out is then unspecified).
bool TranslateEcmaPattern(std::u16string_view pattern, std::u16string* out, uint32_t* groups);

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_ECMA_PATTERN_H_
