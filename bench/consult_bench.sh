#!/usr/bin/env bash
# Consult speed: a generated file of 20,000 clauses (2,000 procedures of ten
# clauses each) of mixed shapes: facts of atoms, numbers, text, structures
# and partial lists; rules with arithmetic, if-then-else, disjunction,
# negation, cut, calls of other procedures and deep head structures. In one
# run it prints SWI-Prolog's consult of the file, the system's consult of
# the source in vrwin and its load of the VOF file the stage-0 pipeline
# makes of the same file, in processor milliseconds (best of PASSES runs,
# taken in turn; vrwin's start-up is not counted), each with the ratio
# system / SWI-Prolog.
# Usage: bench/consult_bench.sh [build directory, default build] [clauses] [passes]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
clauses=${2:-20000}
passes=${3:-3}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
file="$data/consult_bench.pl"
awk -v clauses="$clauses" 'BEGIN {
  for (k = 0; k < clauses; k++) {
    p = int(k / 10); c = k % 10; q = (p + 1) % int((clauses + 9) / 10)
    s = k % 8
    if (s == 0) printf "bp%d(%d, atom_%d, \"text %d\").\n", p, c, k, k
    else if (s == 1) printf "bp%d(%d, f(X, [a, b, %d|T]), g(X, T)).\n", p, c, k
    else if (s == 2) printf "bp%d(%d, %d.5, -%d).\n", p, c, k, k
    else if (s == 3) printf "bp%d(%d, Y, Z) :-\n    Z is Y * %d + 1,\n    Z > 0.\n", p, c, k
    else if (s == 4) printf "bp%d(%d, Y, Z) :-\n    (   atom(Y)\n    ->  Z = a\n    ;   Y = [Z|_]\n    ->  true\n    ;   Z = %d\n    ).\n", p, c, k
    else if (s == 5) printf "bp%d(%d, Y, Z) :-\n    bp%d(0, Y, W),\n    !,\n    Z = w(W, %d).\n", p, c, q, k
    else if (s == 6) printf "bp%d(%d, Y, Z) :-\n    \\+ Y == %d,\n    (   Z = Y\n    ;   Z = f(Y)\n    ).\n", p, c, k
    else printf "bp%d(%d, s(s(s(X))), [X, X|_]) :-\n    X @< zz,\n    atom_length(abc, %d).\n", p, c, k % 7
  }
}' > "$file"

least() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-") print b; else if (b == "-" || a + 0 <= b + 0) print a; else print b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "-" && b != "-" && b > 0) printf "%.2f", a / b; else print "-" }'; }

# The system's side, timed inside vrwin by statistics(runtime, _): LOAD is
# the goal that loads the file.
vrwin_ms() {
  local ms
  [ -x "$build/bin/vrwin" ] || { echo "-"; return; }
  ms=$(printf "statistics(runtime, [T0|_]), %s, statistics(runtime, [T1|_]), T is T1 - T0, write(ms(T)), nl.\n" "$1" |
    HOME="$data" "$build/bin/vrwin" 2>/dev/null | sed -n 's/^ms(\([0-9]*\))$/\1/p')
  echo "${ms:--}"
}

# The compiled form: stage 0 on SWI-Prolog writes the item stream, the back
# end's replay the VOF file.
have_vof=no
if [ -x "$build/bin/vrwin" ] && [ -x "$build/bin/vrc_replay" ] &&
  swipl -q -g "consult('$here/../src/compat/swi/load.pl')" -g stage0_main -t halt -- \
    "$build/generated/prolog/instructions.pl" "$file" user "$data/consult_bench.items" >/dev/null 2>&1 &&
  "$build/bin/vrc_replay" "$data/consult_bench.items" "$data/consult_bench.vof" >/dev/null 2>&1; then
  have_vof=yes
fi

swi="-"; consult="-"; vof="-"
for ((pass = 0; pass < passes; pass++)); do
  s=$(swipl -q -g "
    statistics(cputime, T0),
    load_files('$file', [silent(true)]),
    statistics(cputime, T1),
    Ms is (T1 - T0) * 1000,
    format('~0f~n', [Ms])" -t halt 2>/dev/null || echo "-")
  swi=$(least "$swi" "$s")
  consult=$(least "$consult" "$(vrwin_ms "consult('$file')")")
  if [ "$have_vof" = yes ]; then
    vof=$(least "$vof" "$(vrwin_ms "load_files('$data/consult_bench.vof', [load_type(vof)])")")
  fi
done

printf '%-20s %8s %10s %12s %8s %10s %8s\n' file clauses "SWI ms" "consult ms" ratio "VOF ms" ratio
printf '%-20s %8s %10s %12s %8s %10s %8s\n' consult_bench.pl "$clauses" "$swi" "$consult" \
  "$(ratio "$consult" "$swi")" "$vof" "$(ratio "$vof" "$swi")"
echo "target: the consult's ratio at most 1.00 (no slower than SWI-Prolog)"
