#!/usr/bin/env bash
# Programs that build one large live structure, so that the heap holds more
# and more live cells at each collection: a list built by a non-tail
# recursion, a list counted by a non-tail recursion, a list built by a last
# call and then measured by length/2, and findall/3 of N solutions. Each runs
# at the sizes given on SWI-Prolog and in vrwin, compiled and consulted, one
# fresh process per figure; the figures are processor milliseconds as
# statistics(runtime, _) reports them. A run that passes the time limit
# (processor seconds, default 120) shows as ">limit".
# Usage: bench/deep_recursion_bench.sh [build directory, default build] [sizes...]
set -euo pipefail
build=${1:-build}
shift || true
sizes=${*:-100000 1000000 3000000}
limit=${DEEP_BENCH_LIMIT:-120}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
file="$data/deep_recursion_bench.pl"
cat > "$file" <<'PROLOG'
up(0, []) :- !.
up(N, L) :- N1 is N - 1, up(N1, L0), L = [N|L0].
mk(0, []) :- !.
mk(N, [N|T]) :- N1 is N - 1, mk(N1, T).
len([], 0).
len([_|T], N) :- len(T, N0), N is N0 + 1.
gen(N, X) :- from(1, N, X).
from(I, N, I) :- I =< N.
from(I, N, X) :- I < N, I1 is I + 1, from(I1, N, X).
prog(up, N) :- up(N, L), L = [N|_].
prog(len, N) :- mk(N, L), len(L, N).
prog(length, N) :- mk(N, L), length(L, N).
prog(findall, N) :- findall(X, gen(N, X), L), length(L, N).
PROLOG
timed="statistics(runtime, [T0|_]), prog(P, S), statistics(runtime, [T1|_]), T is T1 - T0"
swi_ms() {
  (ulimit -t "$limit"; swipl -q --stack-limit=4g -g "
    load_files('$file', [silent(true)]), P = $1, S = $2, $timed,
    format('~w~n', [T])" -t halt 2>/dev/null) || echo ">${limit}000"
}
vr_ms() {
  local out
  out=$( (ulimit -t "$limit"; printf "%s('%s').\n\\+ \\+ (P = %s, S = %s, %s, write(ms(T)), nl).\n" \
    "$2" "$file" "$1" "$3" "$timed" | HOME="$data" "$build/bin/vrwin") 2>/dev/null) || true
  out=$(printf '%s\n' "$out" | sed -n 's/^ms(\([0-9]*\))$/\1/p')
  echo "${out:->${limit}000}"
}
printf '%-8s %8s %10s %14s %14s\n' program size "SWI ms" "compiled ms" "consulted ms"
for p in up len length findall; do
  for s in $sizes; do
    printf '%-8s %8s %10s %14s %14s\n' "$p" "$s" "$(swi_ms $p $s)" "$(vr_ms $p compile $s)" \
      "$(vr_ms $p consult $s)"
  done
done
