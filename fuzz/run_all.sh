#!/usr/bin/env bash
# run_all.sh BUILD_DIR [SECONDS]: runs every libFuzzer target of BUILD_DIR/fuzz for SECONDS each
# (60 by default), with its corpus in BUILD_DIR/corpus/<target> (seeded from the checked-in
# fuzz/corpus/<target>) and the inputs that crash it in
# BUILD_DIR/crashes/<target>. A target that finds a crash is named with its sanitizer report and
# the saved input; the others show their closing line. Exits non-zero when any target crashed.
set -uo pipefail
build=$1 secs=${2:-60}
crashed=()
for f in "$build"/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus=$build/corpus/$name crashes=$build/crashes/$name log=$build/logs/$name.log
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  echo "== $name (${secs}s)"
  seeds=$(dirname "$0")/corpus/$name
  [ -d "$seeds" ] || seeds=
  if "$f" -max_total_time="$secs" -rss_limit_mb=4096 -artifact_prefix="$crashes/" "$corpus" ${seeds:+"$seeds"} >"$log" 2>&1; then
    grep -E '^Done [0-9]+ runs' "$log" || tail -n 1 "$log"
  else
    crashed+=("$name")
    echo "CRASH in $name; its report:"
    # From the sanitizer's (or libFuzzer's) first line of the report to the end of the log.
    sed -n '/==[0-9]*==ERROR\|runtime error:\|==[0-9]*== ERROR: libFuzzer\|^SUMMARY:/,$p' "$log" | head -n 200
    echo "the input that crashed it: $(sed -n 's/.*Test unit written to \(.*\)/\1/p' "$log" | tail -n 1)"
    echo "the whole log: $log"
  fi
done
if [ ${#crashed[@]} -gt 0 ]; then
  echo "fuzz: crashes in ${crashed[*]}"
  exit 1
fi
echo "fuzz: no crash"
