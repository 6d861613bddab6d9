#!/usr/bin/env bash
# Calls a second of interpreted code: a consulted tail-recursive loop (a
# plain last call after a first clause that cuts, and the same loop as an
# if-then-else) run for a million calls on SWI-Prolog and in vrwin, with
# the local stack each run of vrwin left in use at its deepest call.
# Usage: bench/interp_calls_bench.sh [build directory, default build] [calls]
set -euo pipefail
build=${1:-build}
calls=${2:-1000000}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
file="$data/interp_calls_bench.pl"
cat > "$file" <<'PROLOG'
loop(0) :- !.
loop(N) :- N1 is N - 1, loop(N1).
branch(N) :- ( N =:= 0 -> true ; N1 is N - 1, branch(N1) ).
deepest(0, U) :- !, statistics(local_stack, [U, _]).
deepest(N, U) :- N1 is N - 1, deepest(N1, U).
PROLOG
swi_rate() {
  swipl -q -g "
    load_files('$file', [silent(true)]),
    statistics(cputime, T0), $1($calls), statistics(cputime, T1),
    R is $calls / max(T1 - T0, 0.001), format('~0f~n', [R])" -t halt
}
# Timed inside vrwin by statistics(runtime, _) (milliseconds).
vr_rate() {
  printf "consult('%s').\nstatistics(runtime, [T0|_]), %s(%s), statistics(runtime, [T1|_]), T is max(T1 - T0, 1), R is %s * 1000 // T, write(rate(R)), nl.\n" \
    "$file" "$1" "$calls" "$calls" |
    HOME="$data" "$build/bin/vrwin" 2>/dev/null | sed -n 's/^rate(\([0-9]*\))$/\1/p'
}
vr_local() {
  printf "consult('%s').\ndeepest(%s, U), write(local(U)), nl.\n" "$file" "$calls" |
    HOME="$data" "$build/bin/vrwin" 2>/dev/null | sed -n 's/^local(\([0-9]*\))$/\1/p'
}
printf '%-8s %10s %14s %14s\n' loop calls "SWI calls/s" "system calls/s"
for p in loop branch; do
  printf '%-8s %10s %14s %14s\n' "$p" "$calls" "$(swi_rate $p)" "$(vr_rate $p)"
done
printf 'local stack in use at the deepest call: %s bytes\n' "$(vr_local)"
