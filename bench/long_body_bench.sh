#!/usr/bin/env bash
# Consulting one clause whose body has N goals that chain N + 1 variables
# (big(X0) :- p(X0, X1), p(X1, X2), ...), for N = 5,000, 10,000, 20,000 and
# 40,000. Prints the milliseconds of each consult, timed inside vrwin by
# statistics(runtime, _), and the ratio to the previous size: near 2 when
# the time grows with the clause, near 4 when it grows with its square.
# Usage: bench/long_body_bench.sh [build directory, default build]
set -euo pipefail
build=${1:-build}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
previous=""
printf "%8s %8s %6s\n" goals ms ratio
for n in 5000 10000 20000 40000; do
  file="$data/long_body_$n.pl"
  awk -v n="$n" 'BEGIN {
    printf "big(X0) :- ";
    for (i = 0; i < n; i++) printf "%sp(X%d, X%d)", (i ? ", " : ""), i, i + 1;
    printf ".\np(X, X).\n";
  }' > "$file"
  ms=$(printf "statistics(runtime, [T0|_]), consult('%s'), statistics(runtime, [T1|_]), T is T1 - T0, write(ms(T)), nl.\n" "$file" |
    HOME="$data" "$build/bin/vrwin" 2>/dev/null | sed -n 's/^ms(\([0-9]*\))$/\1/p')
  ratio="-"
  if [ -n "$previous" ] && [ -n "$ms" ] && [ "$previous" -gt 0 ]; then
    ratio=$(awk -v a="$ms" -v b="$previous" 'BEGIN { printf "%.1f", a / b }')
  fi
  printf "%8s %8s %6s\n" "$n" "${ms:--}" "$ratio"
  previous=${ms:-}
done
