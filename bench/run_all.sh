#!/usr/bin/env bash
# run_all.sh BUILD_DIR [FILTER]: runs every benchmark executable (or those matching FILTER).
set -euo pipefail
build=$1 filter=${2:-}
for b in "$build"/bench/*_bench; do
  [ -n "$filter" ] && [[ "$(basename "$b")" != *"$filter"* ]] && continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
