#!/usr/bin/env bash
# The profiler's cost: each program of bench/prolog/ run plain, under
# profile/1, and again after noprofile/0 (which gives every procedure its
# plain code back), in vrwin, loaded compiled from the VOF file the build
# made of it (build/bench/prolog/NAME.vof; consulted when there is none); milliseconds for the same number of runs (the
# number that takes about 300 ms plain), best of three, and the ratios to
# the plain run. SWI-Prolog's columns time the same runs plain and under its
# own profile/1 (a sampling profiler that also counts ports), printing its
# report into a string.
# Usage: bench/profiler_bench.sh [build directory, default build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
driver="$here/profiler_driver.pl"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

printf '%-10s %6s %9s %9s %6s %9s %6s %9s %9s %6s\n' program runs "plain ms" "prof ms" ratio \
  "after ms" ratio "SWI ms" "SWI prof" ratio
for src in "$here"/prolog/*.pl; do
  name=$(basename "$src" .pl)
  line="-"
  if [ -x "$build/bin/vrwin" ]; then
    # One query without variables: the listener asks nothing back.
    load="consult('$src')"
    [ -f "$build/bench/prolog/$name.vof" ] && load="load_files('$(cd "$build" && pwd)/bench/prolog/$name.vof')"
    line=$(printf "%s\n" \
      "$load, consult('$driver')." \
      "calibrate(N), best(runs(N), P), best(profile(user:runs(N)), Q), noprofile, best(runs(N), A), write(result(N, P, Q, A)), nl, fail ; true." |
      HOME="$data" "$build/bin/vrwin" 2>/dev/null | sed -n 's/^result(\(.*\))$/\1/p' | head -1)
    [ -n "$line" ] || line="-"
  fi
  if [ "$line" = "-" ]; then
    runs="-"; plain="-"; prof="-"; after="-"
  else
    IFS=, read -r runs plain prof after <<< "$line"
  fi
  swi_runs=$runs
  [ "$swi_runs" != "-" ] || swi_runs=0
  swi=$(swipl -q -g "load_files(['$src', '$driver'], [silent(true)])" -g "
    ( $swi_runs > 0 -> N = $swi_runs ; calibrate(N) ),
    best(runs(N), P),
    best(with_output_to(string(_), profile(user:runs(N))), Q),
    format('~w ~w~n', [P, Q])" -t halt 2>/dev/null || echo "- -")
  read -r swi_plain swi_prof <<< "$swi"
  printf '%-10s %6s %9s %9s %6s %9s %6s %9s %9s %6s\n' "$name" "$runs" "$plain" "$prof" \
    "$(ratio "$prof" "$plain")" "$after" "$(ratio "$after" "$plain")" \
    "$swi_plain" "$swi_prof" "$(ratio "$swi_prof" "$swi_plain")"
done
