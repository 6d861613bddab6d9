#!/usr/bin/env bash
# The Prolog benchmark programs side by side: each program of bench/prolog/
# on SWI-Prolog (milliseconds per run) and, where the engine can run the
# compiled program today (build/bin/programs_bench), on the engine, with the
# ratio SWI time / engine time.
# Usage: bench/prolog_bench.sh [build directory, default build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
engine_figures=""
if [ -x "$build/bin/programs_bench" ]; then
  engine_figures=$("$build/bin/programs_bench" 1 || true)
fi
printf '%-10s %14s %14s %8s\n' program "SWI ms/run" "engine ms/run" ratio
for src in "$here"/prolog/*.pl; do
  name=$(basename "$src" .pl)
  swi=$(swipl -q -g "consult('$here/prolog_harness.pl')" -g "time_program('$src')" -t halt | awk 'NR == 1 { print $2 }')
  engine=$(printf '%s\n' "$engine_figures" | awk -v n="$name" '$1 == n { print $4 }')
  engine=${engine:--}
  ratio="-"
  if [ "$engine" != "-" ]; then
    ratio=$(awk -v s="$swi" -v e="$engine" 'BEGIN { printf "%.2f", s / e }')
  fi
  printf '%-10s %14s %14s %8s\n' "$name" "$swi" "$engine" "$ratio"
done
