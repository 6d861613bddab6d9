#!/usr/bin/env bash
# Consulting a generated file of 10,000 clauses (1,000 procedures of ten
# clauses each, facts and short rules), and loading its compiled form.
# Prints SWI-Prolog's consult of the same file in milliseconds and the
# system's consult of the source in vrwin, with the ratio (system / SWI);
# the load of the VOF file made by the stage-0 pipeline stays "-" until
# vrwin loads VOF files.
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
printf '%-20s %8s %12s %12s %10s %12s %10s\n' file clauses "SWI ms" "consult ms" ratio "VOF ms" ratio
printf '%-20s %8s %12s %12s %10s %12s %10s\n' consult_bench.pl 10000 "$swi" "$consult" "$ratio_consult" "$vof" "$ratio_vof"
