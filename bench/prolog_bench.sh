#!/usr/bin/env bash
# The Prolog benchmark programs side by side: each program of bench/prolog/
# on SWI-Prolog (milliseconds per run), and, where the engine can run the
# compiled program today, on the engine with the ratio.
# Usage: bench/prolog_bench.sh [build directory, default build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
printf '%-10s %14s %14s %8s\n' program "SWI ms/run" "engine ms/run" ratio
for src in "$here"/prolog/*.pl; do
  name=$(basename "$src" .pl)
  swi=$(swipl -q -g "consult('$here/prolog_harness.pl')" -g "time_program('$src')" -t halt | awk 'NR == 1 { print $2 }')
  engine="-"
  ratio="-"
  if [ "$name" = nrev ] && [ -x "$build/bin/emulator_bench" ]; then
    # The engine runs nrev of 30 elements (496 inferences) at M LIPS.
    mlips=$("$build/bin/emulator_bench" 1 | awk '/^nrev 30/ {print $(NF-2)}')
    engine=$(awk -v m="$mlips" 'BEGIN { printf "%.4f", 496 / (m * 1000) }')
    ratio=$(awk -v s="$swi" -v e="$engine" 'BEGIN { printf "%.2f", s / e }')
  fi
  printf '%-10s %14s %14s %8s\n' "$name" "$swi" "$engine" "$ratio"
done
