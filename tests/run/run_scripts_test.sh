#!/usr/bin/env bash
# run_scripts_test.sh SOURCE_DIR demo|bench|fuzz: the output of the scripts behind ./run, fed
# with stand-ins (a redis-server that cannot start, a benchmark and fuzz targets that print
# what the real ones print), is what a newcomer can follow.
set -uo pipefail
source=$1 case=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*" >&2; echo "--- output:" >&2; cat "$tmp/out" >&2; exit 1; }
expect() { grep -qF -- "$1" "$tmp/out" || fail "no line with: $1"; }

stand_in() {  # path, body
  mkdir -p "$(dirname "$1")"
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$1"
  chmod +x "$1"
}

case "$case" in
  demo)
    # A server that refuses its configuration: the demo names it, shows its log and fails.
    stand_in "$tmp/bin/redis-server" 'echo "*** FATAL CONFIG FILE ERROR (Redis 7.0.15) ***"; echo ">>> stand-in refuses"; exit 1'
    mkdir -p "$tmp/build/examples"
    PATH="$tmp/bin:$PATH" "$source/examples/demo.sh" "$tmp/build" >"$tmp/out" 2>&1
    [ $? -ne 0 ] || fail "the demo exits 0 without a server"
    expect "did not start"
    expect "FATAL CONFIG FILE ERROR"
    expect ">>> stand-in refuses"
    ;;
  bench)
    stand_in "$tmp/build/bench/fake_bench" '
printf "\033[0;32mBM_Own/repeats:5   \033[0;33m  1081936 ns\033[m\n"  # a reporter of its own colours
printf "%-48s ratio %.3f (goal >= %.2f)\n" "reads vs reference" 25.1 20
printf "%-48s ratio %.3f (goal >= %.2f)\n" "writes vs reference" 0.31 0.5
printf "%-48s ours/reference %.2f (goal <= %.2f)\n" "graph time" 1.2 1.5
echo "QKStringPrintf / swprintf = 1.71 (lower is better; goal <= 1.5)"
echo "(a+)+\$ on 20700 units gives up after 0.42 s (goal: 2 s on 20700, a few on 1000000)"
[ "$2" = --benchmark_color=false ] || echo "colour asked for: $2"'
    "$source/bench/run_all.sh" "$tmp/build" >"$tmp/out" 2>&1 || fail "run_all.sh failed"
    if grep -q $'\033' "$tmp/out"; then fail "colour codes in output that is not a terminal"; fi
    if grep -q "colour asked for" "$tmp/out"; then fail "the benchmarks were asked for colour"; fi
    expect "reads vs reference                               ratio 25.100 (goal >= 20.00) -> met"
    expect "(goal >= 0.50) -> NOT met"
    expect "(goal <= 1.50) -> met"
    expect "(lower is better; goal <= 1.5) -> NOT met"
    expect "a few on 1000000) -> met"
    expect "BM_Own/repeats:5     1081936 ns"
    expect "== goals"
    grep -qE '^fake_bench +writes vs reference +0\.310 +>= 0\.50 +NOT met$' "$tmp/out" || fail "no table row"
    expect "5 goals: 3 met, 2 not met"
    ;;
  fuzz)
    stand_in "$tmp/build/fuzz/crashing_fuzz" '
for a; do case $a in -artifact_prefix=*) prefix=${a#-artifact_prefix=};; esac; done
echo "INFO: Seed: 1"
echo "==7==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000011"
echo "    #0 0x55 in Parse fuzz/parse.cpp:10"
echo "SUMMARY: AddressSanitizer: heap-buffer-overflow fuzz/parse.cpp:10 in Parse"
echo x >"${prefix}crash-1234"
echo "artifact_prefix=${prefix}; Test unit written to ${prefix}crash-1234"
exit 1'
    stand_in "$tmp/build/fuzz/quiet_fuzz" 'echo "#64 DONE cov: 10"; echo "Done 64 runs in 1 second(s)"'
    (cd "$tmp" && "$source/fuzz/run_all.sh" "$tmp/build" 1) >"$tmp/out" 2>&1
    [ $? -ne 0 ] || fail "a crash left the exit status 0"
    expect "CRASH in crashing_fuzz"
    expect "==7==ERROR: AddressSanitizer: heap-buffer-overflow"
    expect "SUMMARY: AddressSanitizer"
    expect "the input that crashed it: $tmp/build/crashes/crashing_fuzz/crash-1234"
    expect "Done 64 runs"
    expect "fuzz: crashes in crashing_fuzz"
    [ -f "$tmp/build/crashes/crashing_fuzz/crash-1234" ] || fail "the crash input is not under the build folder"
    [ -z "$(ls "$tmp" | grep '^crash-')" ] || fail "a crash input in the working folder"
    ;;
  *)
    echo "usage: run_scripts_test.sh SOURCE_DIR demo|bench|fuzz" >&2
    exit 2
    ;;
esac
echo "$case output ok"
