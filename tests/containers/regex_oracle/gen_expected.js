#!/usr/bin/env node
// Writes expected.txt beside this script: for every case below, what Node's RegExp gives for
// the whole-value test and for the search of the string object (each match searched in the
// text behind the previous one, as a text of its own; one unit further on after an empty
// match). string_regex_test.cpp reads the file and compares the library's results.
//
// Writes alternation_family.txt the same way for a whole family of patterns, every one against
// every subject: a group of two branches where one is empty or the two differ in length, a
// repeated unit behind it and a tail, (?:X|Y)Z*W, over small alphabets. Such patterns are where
// PCRE2's start-up optimizations miss matches.
//
// Writes wide_class_family.txt (UTF-8) the same way for a second family: a class that holds
// units above 255 (., \s, \S, \W, \D, a negated class, a class with U+0100, [^] and []) under each
// quantifier that lets it match nothing, behind a run of units that PCRE2's JIT scans ahead
// for, at the top level and inside groups, followed by nothing, by $, by the same again, or by
// a unit that the match needs. Where the rest of the match may be empty, such a class is where
// the JIT's scan ahead demands one unit too many.
//
// A case with `gap` names a difference between PCRE2 and ECMAScript that no option or
// translation closes; `ours` holds what the library gives there instead (refused: the pattern
// does not compile, so no match and no search).
//
// Run: node tests/containers/regex_oracle/gen_expected.js
'use strict';
const fs = require('fs');
const path = require('path');
const { units, wholeMatch, search, words, writeFamily, header: headerOf } = require('./oracle_node.js');

const cases = [
  // groups
  { name: 'GroupsAndUnsetGroup', p: '(a)(b)?', s: 'ac' },
  { name: 'NumberPairs', p: '(\\d+)-(\\d+)', s: 'tel 12-345, 6-7' },
  { name: 'NestedGroups', p: '(a(b(c)))', s: 'xabcabc' },
  { name: 'NonCapturingGroup', p: '(?:ab)+(c)', s: 'ababcabc' },
  { name: 'NamedGroups', p: '(?<y>\\d{4})-(?<m>\\d\\d)', s: 'on 2024-05 and 1999-12' },
  // alternation order
  { name: 'FirstAlternativeWins', p: 'a|ab', s: 'abab' },
  { name: 'LongerAlternativeFirst', p: 'ab|a', s: 'abab' },
  { name: 'AlternativesBacktrack', p: '(a|ab)(c|bcd)(d*)', s: 'abcd' },
  { name: 'EmptyAlternative', p: 'a|', s: 'ba' },
  { name: 'WordAlternation', p: 'cat|category|dog', s: 'category dog cat' },
  // greedy and lazy quantifiers
  { name: 'GreedyStar', p: 'a*', s: 'aaab' },
  { name: 'LazyStar', p: 'a*?', s: 'aa' },
  { name: 'LazyPlus', p: 'a+?', s: 'aaa' },
  { name: 'GreedyTag', p: '<.+>', s: '<a><b>' },
  { name: 'LazyTag', p: '<(.+?)>', s: '<a><bc>' },
  { name: 'EmptyMatchesStep', p: 'x*', s: 'axxb' },
  { name: 'BoundedRepeat', p: 'a{2,3}', s: 'aaaaaaa' },
  { name: 'LazyBoundedRepeat', p: 'a{2,3}?', s: 'aaaaa' },
  { name: 'ExactRepeat', p: '(ab){2}', s: 'abababab' },
  { name: 'OptionalLazy', p: 'colou??r', s: 'color colour' },
  { name: 'BacktrackingIntoGreedy', p: '(.*)(\\d+)', s: 'abc123' },
  { name: 'BacktrackingIntoLazy', p: '(.*?)(\\d+)', s: 'abc123' },
  // anchors
  { name: 'CaretAtEveryRemainingText', p: '^x', s: 'xxy' },
  { name: 'DollarAtTheEnd', p: 'y$', s: 'xyy' },
  { name: 'LoneCaret', p: '^', s: 'ab' },
  { name: 'LoneDollar', p: '$', s: 'ab' },
  { name: 'DollarNotBeforeNewline', p: 'a$', s: 'a\n' },
  { name: 'CaretNotAfterNewline', p: '^b', s: 'a\nb' },
  { name: 'AnchoredWhole', p: '^\\d+$', s: '12345' },
  // word boundaries
  { name: 'WordBoundaries', p: '\\bfoo\\b', s: 'foo foobar barfoo foo' },
  { name: 'BoundaryAtRemainingTextStart', p: '\\bfoo', s: 'foofoo' },
  { name: 'NonBoundary', p: '\\Boo\\B', s: 'foo book' },
  { name: 'EmptyBoundaries', p: '\\b', s: 'ab cd' },
  { name: 'BoundaryIsAscii', p: '\\b\\w+\\b', s: 'caf\u00e9 na\u00efve' },
  // classes
  { name: 'ClassRun', p: '[a-c]+', s: 'xabcabx' },
  { name: 'NegatedClass', p: '[^a-c]+', s: 'xabcabyz' },
  { name: 'DigitsAndPoint', p: '[\\d.]+', s: '3.14 and 2' },
  { name: 'SpaceSet', p: '\\s+', s: 'a\t\u00a0\u2028 \ufeff\u3000b\u0085c\u180ed' },
  { name: 'NonSpaceSet', p: '\\S+', s: 'a\u00a0bc\u2003d' },
  { name: 'WordAndDash', p: '[\\w-]+', s: 'foo-bar baz_9' },
  { name: 'TrailingDash', p: '[a-]+', s: 'b-a-c' },
  { name: 'SetAtRangeEnd', p: '[a-\\d]+', s: 'x-a5b' },
  { name: 'BackspaceInClass', p: '[\\b]', s: 'a\bb' },
  { name: 'EmptyClass', p: '[]|z', s: 'az' },
  { name: 'AnythingClass', p: '[^]', s: '\n\r' },
  { name: 'DotSet', p: '.', s: 'a\nb\rc\u2028d\u2029e\u0085f' },
  { name: 'NonWordClass', p: '\\W+', s: 'ab, c\u00e9!' },
  { name: 'DigitRun', p: '\\d+', s: 'a1b22c\u0663' },
  // back-references
  { name: 'BackReference', p: '(a)\\1', s: 'aaaaa' },
  { name: 'DoubledLetters', p: '(\\w)\\1', s: 'hello bookkeeper' },
  { name: 'ForwardReference', p: '\\1(a)', s: 'aa' },
  { name: 'UnsetReferenceIsEmpty', p: '(a)?b\\1', s: 'b ab aba' },
  { name: 'NamedReference', p: '(?<q>[\'"]).*?\\k<q>', s: 'say "hi" and \'yo\'' },
  { name: 'ReferenceToOtherAlternative', p: '(a)|\\1b', s: 'b' },
  // group names: ID_Start or $ _ first, then ID_Continue, $, U+200C, U+200D; \u escapes as
  // under the u flag; a surrogate pair is one code point
  { name: 'NameWithEuroSign', p: '(?<a\u20acx>x)', s: 'x' },
  { name: 'NameStartingWithDigit', p: '(?<\u{1D7D8}>a)', s: 'a' },
  { name: 'NameWithDigitBehind', p: '(?<a\u{1D7D8}>a)\\k<a\u{1D7D8}>', s: 'aa' },
  { name: 'NameByEscape', p: '(?<\\u0041>a)\\k<A>', s: 'aa' },
  { name: 'NameByBracedEscape', p: '(?<A>a)\\k<\\u{41}>', s: 'aa' },
  { name: 'NameByEscapedPair', p: '(?<a\\uD835\\uDFD8>b)\\k<a\u{1D7D8}>', s: 'bb' },
  { name: 'NameByBracedAstralEscape', p: '(?<\\u{10400}>a)\\k<\u{10400}>', s: 'aa' },
  { name: 'NameWithLoneSurrogate', p: '(?<a\\uD835>a)', s: 'a' },
  { name: 'NameWithHalfEscapedPair', p: '(?<a\\uD835\uDFD8>a)', s: 'a' },
  { name: 'NameWithJoiners', p: '(?<$\u200c\u200d_>a)', s: 'a' },
  { name: 'NameStartingWithJoiner', p: '(?<\u200ca>a)', s: 'a' },
  { name: 'NameWithMiddleDot', p: '(?<a\u00b7>a)(?<\u00b7>b)', s: 'ab' },
  { name: 'NameOfLetters', p: '(?<\u00e9\u00aa\u2118>a)', s: 'a' },
  { name: 'NameDuplicatedByEscape', p: '(?<A>a)(?<\\u0041>b)', s: 'ab' },
  { name: 'NameWithHexEscape', p: '(?<\\x41>a)', s: 'a' },
  { name: 'NameEscapeBeyondUnicode', p: '(?<\\u{110000}>a)', s: 'a' },
  // lookahead and fixed lookbehind
  { name: 'Lookahead', p: 'a(?=b)', s: 'abacab' },
  { name: 'NegativeLookahead', p: 'a(?!b)', s: 'abacab' },
  { name: 'CaptureInLookahead', p: '(?=(\\w+))\\1:', s: 'abc:' },
  { name: 'LookaheadIsAtomic', p: '(?=(a+))a*b\\1', s: 'baaabac' },
  { name: 'FixedLookbehind', p: '(?<=\\$)\\d+', s: '$12 and 34 $5' },
  { name: 'NegativeLookbehind', p: '(?<!\\$)\\b\\d+', s: '$12 and 34' },
  { name: 'LookbehindSeesSkippedUnit', p: '(?<=a)', s: 'aa' },
  // a lookbehind runs from right to left: a counted capture keeps the leftmost iteration
  { name: 'LookbehindCountKeepsLeftmost', p: '(?<=(\\w){2})c', s: 'abc' },
  { name: 'LookbehindCountInAnAlternationOfUnits', p: '(?<=(a){2}|b)c', s: 'aacbc' },
  { name: 'LookbehindCaptureReferenced', p: '(?<=(\\w){2})c\\1', s: 'abca' },
  { name: 'LookbehindCaptureReferencedNot', p: '(?<=(\\w){2})c\\1', s: 'abcb' },
  { name: 'LookbehindNestedCounts', p: '(?<=((a)|b){3}c)', s: 'abac bbac' },
  { name: 'LookbehindIterationResetsCapture', p: '(?<=(?:(a)|b){2})x', s: 'abx bax' },
  { name: 'NegativeLookbehindCount', p: '(?<!(\\d){2})x', s: '1x 12x' },
  { name: 'LookbehindInLookbehindCount', p: '(?<=(?<=(\\w){2})c)d', s: 'abcd' },
  { name: 'LookaheadInLookbehindCount', p: '(?<=(?=(\\w){2}d)x)(\\w)', s: 'xad' },
  { name: 'OptionalEmptyGroupInLookbehind', p: '(?<=a()?)b', s: 'ab' },
  { name: 'RequiredEmptyGroupsInLookbehind', p: '(?<=a(){2,3})b', s: 'ab' },
  // surrogate pairs are two units
  { name: 'HighSurrogateAlone', p: '\\uD83D', s: '\u{1F600}x\u{1F600}' },
  { name: 'DotTakesOneUnit', p: '.', s: '\u{1F600}' },
  { name: 'PairByClasses', p: '[\\uD800-\\uDBFF][\\uDC00-\\uDFFF]', s: 'a\u{1F600}b' },
  { name: 'QuantifierOnLowSurrogate', p: '\u{1F600}+', s: '\u{1F600}\uDE00\uDE00' },
  { name: 'PairIsNotOneCharacter', p: '^.$', s: '\u{1F600}' },
  { name: 'ClassOfPairUnits', p: '[\u{1F600}]', s: '\u{1F600}' },
  // web-compatibility escapes
  { name: 'EightAndNine', p: '\\8\\9', s: '89' },
  { name: 'IdentityLetters', p: '\\Z\\h\\e\\Q', s: 'ZheQ' },
  { name: 'LoneBackslashC', p: '\\c', s: '\\c' },
  { name: 'ControlLetter', p: '\\cJ', s: 'a\nb' },
  { name: 'BracesAsText', p: 'a{,2}|b{', s: 'a{,2}b{' },
  { name: 'ShortHexEscape', p: '\\x4\\u004', s: 'x4u004' },
  { name: 'HexEscapes', p: '\\x41\\u0042', s: 'AB' },
  { name: 'OctalEscapes', p: '\\101\\0', s: 'A\0' },
  { name: 'OctalForMissingGroup', p: '(a)\\2', s: 'a\u0002' },
  { name: 'BracketAndBraceAsText', p: ']}', s: 'x]}' },
  { name: 'OctalInClass', p: '[\\101\\cA]+', s: 'xAA\u0001y' },
  { name: 'BraceAfterU', p: '\\u{2}', s: 'uu' },
  // quantified groups and lookaheads
  { name: 'LastIterationCapture', p: '(a|b)*', s: 'abba' },
  { name: 'AlternativeGroups', p: '(a)|(b)', s: 'ab' },
  { name: 'QuantifiedLookahead', p: '(?=a)*a', s: 'ba' },
  { name: 'NestedQuantifiers', p: '((a+)b)+', s: 'aabab' },
  { name: 'EmptyIterationRejected', p: '(a*)*', s: 'b' },
  { name: 'EmptyLastIterationRejected', p: '(\\w*)*', s: 'ab cd' },
  { name: 'EmptyOptionalGroupUnset', p: '(\\d*)?x', s: 'x 1x' },
  { name: 'NestedEmptyIterations', p: '((a)*)*', s: 'aab' },
  { name: 'EmptyIterationAfterFirst', p: '(a?)+', s: 'aa b' },
  { name: 'EmptyFirstIterationKept', p: '(a?)+b', s: 'b ab' },
  { name: 'EmptyIterationOfPlainGroup', p: '(?:|a)*', s: 'a' },
  { name: 'LoopInsideLoop', p: '(?:(a?)+,)*', s: 'a,,aa,' },
  { name: 'QuantifiedLookaheadNeverRuns', p: '(?=(a))*a', s: 'ba' },
  { name: 'RepeatedUnsetReference', p: '(b)?x\\1+', s: 'x bxbb' },
  { name: 'LookaheadBeforeOptionalUnit', p: '(?=a)b?a', s: 'xa a' },
  // words that share ever longer prefixes (the compact form factors them out 32 levels deep)
  {
    name: 'DeepWordPrefixes',
    p: [...Array(40).keys()].map((k) => 'a'.repeat(k + 1))
      .concat([...Array(40).keys()].map((k) => 'a'.repeat(40 - k) + 'b')).join('|'),
    s: 'a'.repeat(45) + 'b' + 'a'.repeat(37) + 'b',
  },
  { name: 'EmptyGroupUpToTheLargestCount', p: '(?<n>){0,65535}', s: 'ab' },
  { name: 'EmptyGroupRequiredOften', p: 'a(){65535}b', s: 'ab' },
  { name: 'QuantifiedAssertionsInAGroup', p: '(?:(?=a)(\\w)?|(?!b)){2,5}a', s: 'ba' },
  // a group that never runs: PCRE2's anchoring check sees into its second branch
  { name: 'NeverRunGroupWithAnchoredBranch', p: '(?:a|^b){0}c', s: 'xc' },
  { name: 'NeverRunLookaheadWithAnchoredBranch', p: '(?=a|^b)?c', s: 'xc' },
  { name: 'NeverRunCaptureWithAnchoredBranch', p: '(x|^y){0}z', s: 'xz' },
  { name: 'NeverRunLazyGroupWithAnchoredBranch', p: '(?:a|^b){0,0}?c', s: 'xc' },
  { name: 'NeverRunGroupAnchoredFirstBranch', p: '(?:^b|a){0}c', s: 'xc' },
  // a group with an empty branch, or branches of two lengths, before a repeated unit
  { name: 'EmptyBranchBeforeRepeat', p: '(a|)b*a', s: 'ac' },
  { name: 'EmptySecondBranch', p: '(?:x|)y*x', s: 'xz' },
  { name: 'EmptyBranchAfterLongerOne', p: '(?:ab|)c*a', s: 'abz' },
  { name: 'EmptyFirstBranch', p: '(?:|ab)b*b', s: 'ab' },
  { name: 'BranchesOfTwoLengths', p: '(?:aa|a)a*a', s: 'aa' },
  // patterns that ECMAScript rejects
  { name: 'RejectedDoubleQuantifier', p: 'a**', s: 'aa' },
  { name: 'RejectedPossessive', p: 'a++', s: 'aa' },
  { name: 'RejectedInlineFlag', p: '(?i)a', s: 'a' },
  { name: 'RejectedAtomicGroup', p: '(?>a)', s: 'a' },
  { name: 'RejectedOpenGroup', p: '(a', s: 'a' },
  { name: 'RejectedRange', p: '[b-a]', s: 'a' },
  { name: 'RejectedBounds', p: 'x{2,1}', s: 'xx' },
  { name: 'RejectedNothingToRepeat', p: '^*', s: 'a' },
  // the empty pattern and NUL units
  { name: 'EmptyPattern', p: '', s: 'ab' },
  { name: 'EmptyPatternEmptyValue', p: '', s: '' },
  { name: 'MatchEndsAtNul', p: 'a', s: 'a\0b' },
  { name: 'TextCutAtNul', p: 'a.b', s: 'xa\0by' },
  // case-sensitive, whole-value test
  { name: 'CaseSensitive', p: 'abc', s: 'ABC abc' },
  { name: 'WholeNeedsEveryUnit', p: '[0-9]+', s: '123a' },
  { name: 'NoMatchAtAll', p: 'q', s: 'abc' },
  // differences that no option closes
  {
    name: 'CapturesKeptAcrossIterations', p: '(?:(a)|b)+', s: 'ab',
    gap: 'CapturesKeptAcrossIterations',
    ours: { match: 1, steps: [[0, 'ab'], [0, 'a']] },
  },
  {
    name: 'EmptyFirstIterationEndsTheLoop', p: '(?:\\s*?|a)+', s: ' ',
    gap: 'EmptyFirstIterationEndsTheLoop',
    ours: { match: 1, steps: [[0, ''], [1, '']] },
  },
  {
    name: 'EmptyIterationAfterMinimumOfTwo', p: '(a?){2,}', s: 'aa',
    gap: 'EmptyIterationAfterMinimumOfTwo',
    ours: { match: 1, steps: [[0, 'aa'], [2, ''], [0, ''], [0, '']] },
  },
  {
    name: 'VariableLengthLookbehind', p: '(?<=a+)b', s: 'aab',
    gap: 'VariableLengthLookbehindRefused', ours: { match: 0, steps: [] },
  },
  {
    name: 'BackslashA', p: '\\A', s: 'A',
    gap: 'PcreEscapesRefused', ours: { match: 0, steps: [] },
  },
  {
    name: 'BackslashLowerZ', p: 'a\\z', s: 'az',
    gap: 'PcreEscapesRefused', ours: { match: 0, steps: [] },
  },
  {
    name: 'BackslashK', p: 'a\\K', s: 'aK',
    gap: 'PcreEscapesRefused', ours: { match: 0, steps: [] },
  },
  {
    name: 'QuantifierAbove65535', p: 'a{0,70000}', s: 'aa',
    gap: 'QuantifierBoundAbove65535Refused', ours: { match: 0, steps: [] },
  },
];

const header = headerOf('gen_expected.js');
const lines = [header];
for (const c of cases) {
  lines.push('case ' + c.name);
  lines.push('pattern ' + units(c.p));
  lines.push('subject ' + units(c.s));
  lines.push('match ' + wholeMatch(c.p, c.s));
  for (const [pos, text] of search(c.p, c.s)) lines.push('step ' + pos + ' ' + units(text));
  if (c.gap) {
    lines.push('gap ' + c.gap);
    lines.push('ours_match ' + c.ours.match);
    for (const [pos, text] of c.ours.steps) lines.push('ours_step ' + pos + ' ' + units(text));
  }
  lines.push('end');
}
fs.writeFileSync(path.join(__dirname, 'expected.txt'), lines.join('\n') + '\n');

const familyPatterns = [];
for (const x of words('ab', 0, 2)) {
  for (const y of words('ab', 0, 2)) {
    if (x === y || (x !== '' && y !== '' && x.length === y.length)) continue;
    for (const z of ['a', 'b']) {
      for (const w of words('ab', 1, 2)) {
        familyPatterns.push('(?:' + x + '|' + y + ')' + z + '*' + w);
        if (x === '' || y === '') familyPatterns.push('(' + x + '|' + y + ')' + z + '*' + w);
      }
    }
  }
}
writeFamily(header, 'alternation_family.txt', familyPatterns, words('abc', 0, 3));

const wideClasses = ['.', '\\s', '\\S', '\\W', '\\D', '[^a]', '[b\\u0100]', '[^]', '[]'];
const optionalQuantifiers = ['?', '??', '*', '*?', '{0,1}', '{0,2}', '{0,2}?', '{0,}', '{0,}?'];
const widePatterns = [];
for (const c of wideClasses) {
  for (const q of optionalQuantifiers) {
    const x = c + q;
    // Behind the last two tails the class is needed as it is written.
    for (const tail of ['', '$', x, 'a', 'b?a']) {
      const xs = x + tail;
      widePatterns.push('aaaa' + xs, '-----' + xs, '[ab]{4}' + xs, 'a{11}' + xs);
      widePatterns.push('(aaaa' + xs + ')', '(?:aaaa' + xs + ')+');
    }
  }
}
const wideSubjects = ['', 'aaaa', 'baaaa', 'aaaaa', 'aaaab', 'aaaa\u0100', '\u0100aaaa', 'aaaa-',
  '-----', '------', 'bbbb', 'abab', 'abba', 'a'.repeat(11), 'b' + 'a'.repeat(11)];
writeFamily(header, 'wide_class_family.txt', widePatterns, wideSubjects);
