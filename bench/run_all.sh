#!/usr/bin/env bash
# run_all.sh BUILD_DIR [FILTER]: runs every benchmark executable (or those whose name holds
# FILTER). Each line that states a goal gets "-> met" or "-> NOT met" appended, and a table of
# all goals ends the output. Colour codes only when the output is a terminal: a benchmark with a
# reporter of its own colours its table whatever --benchmark_color says, so they are taken out.
set -euo pipefail
build=$1 filter=${2:-}
color=false
[ -t 1 ] && color=true
goals=$(mktemp)
trap 'rm -f "$goals"' EXIT

# Reads a benchmark's output, passes it on with each goal judged, and appends one tab-separated
# row per goal (bench, heading above it, what, figure, goal, verdict) to $GOALS. Goal lines read
# "... <figure> (goal >= <bound>)", "... <figure> (lower is better; goal <= <bound>)" or
# "... <units> units gives up after <figure> s (goal: <bound> s on <units>, ...)".
judge() {
  BENCH=$1 GOALS=$goals COLOR=$color perl -ne '
    BEGIN { $| = 1; $heading = ""; open(ROWS, ">>", $ENV{GOALS}) or die "$ENV{GOALS}: $!"; }
    chomp;
    s/\e\[[0-9;]*m//g if $ENV{COLOR} ne "true";
    my ($what, $figure, $op, $bound, $unit) = ("", "", undef, "", "");
    if (/^(.*?)\s*(?:ratio|ours\/reference|=|at least)?\s+([0-9.]+)x? \((?:lower is better; )?goal (>=|<=) ([0-9.]+)\)/) {
      ($what, $figure, $op, $bound) = ($1, $2, $3, $4);
    } elsif (/^(.* on (\d+) units) gives up after ([0-9.]+) s \(goal: (.*)\)/) {
      ($what, $figure, $unit) = ($1, $3, " s");
      my ($units, $goal) = ($2, $4);
      if ($goal =~ /([0-9.]+) s on $units\b/) {
        ($op, $bound) = ("<=", $1);
      } else {
        print "$_ -> not judged (the goal gives no bound for $units units)\n";
        print ROWS join("\t", $ENV{BENCH}, $heading, $what, "$figure s", "none for $units units", "not judged"), "\n";
        next;
      }
    }
    if (!defined $op) {
      # A heading such as "medians of the repetitions, ids sparse:" names the goals below it.
      $heading = $1 if /^\s*([^\s|].*\S):\s*$/;
      print "$_\n";
      next;
    }
    my $met = $op eq ">=" ? $figure >= $bound : $figure <= $bound;
    my $verdict = $met ? "met" : "NOT met";
    print "$_ -> $verdict\n";
    print ROWS join("\t", $ENV{BENCH}, $heading, $what, "$figure$unit", "$op $bound$unit", $verdict), "\n";
  '
}

status=0
for b in "$build"/bench/*_bench; do
  name=$(basename "$b")
  [ -n "$filter" ] && [[ "$name" != *"$filter"* ]] && continue
  echo "== $name"
  "$b" --benchmark_counters_tabular=true --benchmark_color="$color" | judge "$name" || status=1
done

echo
echo "== goals"
if [ -s "$goals" ]; then
  # Columns as wide as their widest entry.
  awk -F'\t' 'NR == FNR { for (i = 1; i <= NF; ++i) if (length($i) > w[i]) w[i] = length($i); next }
    { line = ""; for (i = 1; i <= NF; ++i) line = line sprintf("%-" w[i] + 2 "s", $i); sub(/ +$/, "", line); print line }' \
    <(printf 'bench\tunder\tgoal\tfigure\twanted\tverdict\n'; cat "$goals") \
    <(printf 'bench\tunder\tgoal\tfigure\twanted\tverdict\n'; cat "$goals")
  met=$(awk -F'\t' '$6 == "met"' "$goals" | wc -l)
  missed=$(awk -F'\t' '$6 == "NOT met"' "$goals" | wc -l)
  echo "$(wc -l <"$goals") goals: $met met, $missed not met"
else
  echo "no goal lines were printed"
fi
exit $status
