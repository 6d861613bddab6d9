#!/usr/bin/env bash
# Consulting a generated file of 10,000 clauses (1,000 procedures of ten
# clauses each, facts and short rules), and loading its compiled form.
# Prints SWI-Prolog's consult of the same file in milliseconds and the
# system's consult of the source in vrwin and its load of the VOF file the
# stage-0 pipeline makes of the same file, each with the ratio (system /
# SWI).
# Usage: bench/consult_bench.sh [build directory, default build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
file="$data/consult_bench.pl"
awk 'BEGIN {
  for (p = 0; p < 1000; p++)
    for (c = 0; c < 10; c++)
      if (c % 2 == 0) printf "bp%d(%d, f(X, [a, b, %d]), X).\n", p, c, c;
      else printf "bp%d(%d, Y, Z) :- Z is Y + %d, atom(Y) ; Z = %d.\n", p, c, c, c;
}' > "$file"
swi=$(swipl -q -g "
  statistics(cputime, T0),
  load_files('$file', [silent(true)]),
  statistics(cputime, T1),
  Ms is (T1 - T0) * 1000,
  format('~1f~n', [Ms])" -t halt)
consult="-"
vof="-"
ratio_consult="-"
ratio_vof="-"
# The system's consult, timed inside vrwin by statistics(runtime, _) (the
# listener's start-up is not counted).
if [ -x "$build/bin/vrwin" ]; then
  consult=$(printf "statistics(runtime, [T0|_]), consult('%s'), statistics(runtime, [T1|_]), T is T1 - T0, write(ms(T)), nl.\n" "$file" |
    HOME="$data" "$build/bin/vrwin" 2>/dev/null | sed -n 's/^ms(\([0-9]*\))$/\1/p')
  [ -n "$consult" ] || consult="-"
  if [ "$consult" != "-" ]; then
    ratio_consult=$(awk -v a="$consult" -v b="$swi" 'BEGIN { printf "%.1f", a / b }')
  fi
fi
# The compiled form: stage 0 on SWI-Prolog writes the item stream, the back
# end's replay the VOF file; its load is timed inside vrwin the same way.
if [ -x "$build/bin/vrwin" ] && [ -x "$build/bin/vrc_replay" ] &&
  swipl -q -g "consult('$here/../src/compat/swi/load.pl')" -g stage0_main -t halt -- \
    "$build/generated/prolog/instructions.pl" "$file" user "$data/consult_bench.items" >/dev/null 2>&1 &&
  "$build/bin/vrc_replay" "$data/consult_bench.items" "$data/consult_bench.vof" >/dev/null 2>&1; then
  vof=$(printf "statistics(runtime, [T0|_]), load_files('%s', [load_type(vof)]), statistics(runtime, [T1|_]), T is T1 - T0, write(ms(T)), nl.\n" "$data/consult_bench.vof" |
    HOME="$data" "$build/bin/vrwin" 2>/dev/null | sed -n 's/^ms(\([0-9]*\))$/\1/p')
  [ -n "$vof" ] || vof="-"
  if [ "$vof" != "-" ]; then
    ratio_vof=$(awk -v a="$vof" -v b="$swi" 'BEGIN { printf "%.1f", a / b }')
  fi
fi
printf '%-20s %8s %12s %12s %10s %12s %10s\n' file clauses "SWI ms" "consult ms" ratio "VOF ms" ratio
printf '%-20s %8s %12s %12s %10s %12s %10s\n' consult_bench.pl 10000 "$swi" "$consult" "$ratio_consult" "$vof" "$ratio_vof"
