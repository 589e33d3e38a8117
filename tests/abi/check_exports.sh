#!/usr/bin/env bash
# check_exports.sh LIB.so DIR NAME: the dynamic symbols LIB.so defines must be exactly the
# lines of DIR/NAME.*.symbols (demangled, one per line, '#' comments allowed).
set -euo pipefail
so=$1 dir=$2 name=$3
expected=$(mktemp) actual=$(mktemp)
trap 'rm -f "$expected" "$actual"' EXIT
cat "$dir/$name".*.symbols 2>/dev/null | sed -e 's/#.*//' -e 's/[[:space:]]*$//' | { grep -v '^$' || true; } | sort -u >"$expected" || true
nm -D -C --defined-only "$so" | sed -E 's/^[0-9a-fA-F]* *[A-Za-z] //' |
  { grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' || true; } | sort -u >"$actual"
if ! diff -u "$expected" "$actual"; then
  echo "exported symbols of $so differ from $dir/$name.*.symbols (- expected, + actual)" >&2
  exit 1
fi
echo "$(wc -l <"$actual") exported symbols match"
