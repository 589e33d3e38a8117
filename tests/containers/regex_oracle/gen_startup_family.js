#!/usr/bin/env node
// Writes startup_family.txt beside this script, in the form of the other *_family.txt files: a
// line of subjects, then one line per pattern with Node's result for each subject (the
// whole-value test, then "/position:text" for each step of the string object's search: each
// match searched in the text behind the previous one, one unit further on after an empty one).
//
// The family is where PCRE2 10.42's start-up optimizations are off or on by a narrow margin:
// - a group whose branches differ in length or may match nothing, with a repeat without upper
//   bound behind it (or in it) and then more of the pattern, or nothing more, or the repeat
//   before the group: only the first misses matches with the optimizations on;
// - a lookahead before the first unit of a match (also behind other assertions, an optional
//   unit or a top-level branch), and behind one: only the first kind misses matches;
// - the shapes of common patterns: alternatives of words, assertions around a word.
//
// Run: node tests/containers/regex_oracle/gen_startup_family.js
'use strict';
const { words, writeFamily, header } = require('./oracle_node.js');

const patterns = [];
const groups = ['(?:ab|a)', '(?:a|ab)', '(?:b|abb)', '(?:|ab)', '(?:ab|c)', '(?:abc|b)', '(a|)',
  '(?:ba|a)'];
const repeats = ['a+', 'b*', 'c*', '[ab]+', '[^c]*', 'a{2,}', 'b*?'];
for (const g of groups) {
  for (const mid of ['', 'c']) {
    for (const r of repeats) {
      for (const tail of ['', 'a', 'b', '(?<!b)', '$']) patterns.push(g + mid + r + tail);
    }
  }
  for (const r of repeats) patterns.push(r + g + 'a', r + g);
  patterns.push('(?:' + g + 'b+)a');
}
patterns.push('(?:a|b+)c', '(?:ab|a+)b', '(?:|a+)a', '(?:a|b+)');
for (const before of ['', 'c', 'c?', '\\b', '(?<=c)', '(?!c)', 'c|', '(?:']) {
  for (const look of ['(?=a)', '(?=ab)', '(?!b)', '(?=a|b)']) {
    for (const tail of ['b?a', 'b*a', 'a', '[bc]{0,2}a']) {
      patterns.push(before + look + tail + (before === '(?:' ? ')' : ''));
    }
  }
}
patterns.push('(?:ab|abc|ac)c', '(?:abc?|b)c[^a]+', '(?:ab|abc|c)b', '(?:ab|b|ca)a',
  'a\\[(\\w+)\\]c(ab|b|abc)', 'ab(?=c)', 'ab(?!c)', '(?<!\\w)ab', '(?<=a)b+', '\\bab(?=a|c)b*');

writeFamily(header('gen_startup_family.js'), 'startup_family.txt', patterns, words('abc', 0, 4));
