#!/usr/bin/env node
// regex_node.js TEXT_FILE REPETITIONS PATTERN...: the same search as format_regex_bench.cpp
// (every match of each pattern, every sub-match text touched) with Node's RegExp on the
// UTF-16LE text in TEXT_FILE. Prints one line per pattern: index, nanoseconds per pass, calls.
'use strict';
const fs = require('fs');
const [file, repetitionsText, ...patterns] = process.argv.slice(2);
const text = fs.readFileSync(file).toString('utf16le');
const repetitions = Number(repetitionsText);

function pass(re) {
  re.lastIndex = 0;
  let calls = 0;
  let units = 0;
  for (let m; (m = re.exec(text)) !== null;) {
    for (let i = 0; i < m.length; i++) {
      units += m[i] === undefined ? 0 : m[i].length;
      calls++;
    }
    if (m[0].length === 0) re.lastIndex++;
  }
  return [calls, units];
}

patterns.forEach((p, index) => {
  const re = new RegExp(p, 'g');
  let result = pass(re);  // warm-up, lets the engine compile the pattern
  const start = process.hrtime.bigint();
  for (let r = 0; r < repetitions; r++) result = pass(re);
  const ns = Number(process.hrtime.bigint() - start) / repetitions;
  console.log(index + ' ' + ns.toFixed(0) + ' ' + result[0]);
});
