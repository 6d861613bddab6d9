#!/usr/bin/env bash
# The Prolog benchmark programs side by side, in one run: each program of
# bench/prolog/ in vrwin loaded as the VOF file the build made of it
# (build/bench/prolog/NAME.vof), in vrwin consulted from source, and on
# SWI-Prolog, the same number of runs each (the number that takes about
# 300 ms in vrwin from the VOF file; best of three; bench/profiler_driver.pl),
# printed as milliseconds per run with the ratios consulted / VOF,
# consulted / SWI and VOF / SWI, and their geometric means over the programs.
# The engine column is the test machine's figure (build/bin/programs_bench,
# the item stream laid without the system) where it runs the program.
# Usage: bench/prolog_bench.sh [build directory, default build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
driver="$here/profiler_driver.pl"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

engine_figures=""
if [ -x "$build/bin/programs_bench" ]; then
  engine_figures=$("$build/bin/programs_bench" 1 || true)
fi

# per_run MS RUNS: milliseconds a run, to four significant digits.
per_run() { awk -v t="$1" -v n="$2" 'BEGIN { if (t != "-" && n != "-" && n > 0) printf "%.4g", t / n; else print "-" }'; }
# ratio MS1 RUNS1 MS2 RUNS2: the time a run of the first over the second's.
ratio() {
  awk -v a="$1" -v m="$2" -v b="$3" -v n="$4" 'BEGIN {
    if (a != "-" && m != "-" && b != "-" && n != "-" && m > 0 && b > 0) printf "%.2f", (a / m) / (b / n)
    else print "-" }'
}

# vrwin_ms LOAD RUNS: the best of three timings of RUNS runs (RUNS "-":
# calibrated first) after the goal LOAD, printed as "RUNS MS"; "- -" when
# vrwin gives no figure.
vrwin_ms() {
  local load=$1 runs=$2 line
  [ -x "$build/bin/vrwin" ] || { echo "- -"; return; }
  local count="N = $runs"
  [ "$runs" != "-" ] || count="calibrate(N)"
  line=$(printf "%s\n" \
    "$load, consult('$driver')." \
    "$count, best(runs(N), P), write(result(N, P)), nl, fail ; true." |
    HOME="$data" "$build/bin/vrwin" 2>/dev/null | sed -n 's/^result(\(.*\),\(.*\))$/\1 \2/p' | head -1)
  echo "${line:-- -}"
}

printf '%-10s %6s %9s %9s %9s %9s %8s %8s %8s\n' program runs "SWI ms" "VOF ms" "cons ms" \
  "engine ms" "cons/VOF" "cons/SWI" "VOF/SWI"
ratios=""
for src in "$here"/prolog/*.pl; do
  name=$(basename "$src" .pl)
  vof_file="$(cd "$build" && pwd)/bench/prolog/$name.vof"
  runs="-"; vof="-"
  if [ -f "$vof_file" ]; then
    read -r runs vof <<< "$(vrwin_ms "load_files('$vof_file')" -)"
  fi
  read -r runs2 cons <<< "$(vrwin_ms "consult('$src')" "$runs")"
  [ "$runs" != "-" ] || runs=$runs2
  swi_runs=$runs
  [ "$swi_runs" != "-" ] || swi_runs=0
  swi=$(swipl -q -g "load_files(['$src', '$driver'], [silent(true)])" -g "
    ( $swi_runs > 0 -> N = $swi_runs ; calibrate(N) ),
    best(runs(N), P),
    format('~w ~w~n', [N, P])" -t halt 2>/dev/null || echo "- -")
  read -r swi_n swi_ms <<< "$swi"
  [ "$runs" != "-" ] || runs=$swi_n
  vof_run=$(per_run "$vof" "$runs")
  cons_run=$(per_run "$cons" "$runs")
  swi_run=$(per_run "$swi_ms" "$swi_n")
  engine=$(printf '%s\n' "$engine_figures" | awk -v n="$name" '$1 == n { print $4 }')
  engine=${engine:--}
  cv=$(ratio "$cons" "$runs" "$vof" "$runs")
  cs=$(ratio "$cons" "$runs" "$swi_ms" "$swi_n")
  vs=$(ratio "$vof" "$runs" "$swi_ms" "$swi_n")
  ratios+="$cv $cs $vs"$'\n'
  printf '%-10s %6s %9s %9s %9s %9s %8s %8s %8s\n' "$name" "$runs" "$swi_run" "$vof_run" "$cons_run" \
    "$engine" "$cv" "$cs" "$vs"
done
printf '%s' "$ratios" | awk '
  { for (i = 1; i <= 3; i++) if ($i != "-" && $i > 0) { s[i] += log($i); n[i]++ } }
  END {
    printf "%-10s %6s %9s %9s %9s %9s", "geo. mean", "", "", "", "", ""
    for (i = 1; i <= 3; i++) if (n[i] > 0) printf " %8.2f", exp(s[i] / n[i]); else printf " %8s", "-"
    printf "\n"
  }'
echo "target: on every program cons/VOF at most 1.10 (consulted code runs as the VOF file's) and cons/SWI at most 0.50"
