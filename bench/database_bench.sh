#!/usr/bin/env bash
# The dynamic database and the term built-ins side by side with SWI-Prolog:
# each row of bench/db/database_bench.pl and bench/db/term_bench.pl at size
# N and 4N, on SWI-Prolog, in vrwin loaded from the VOF file the build made
# of the program (build/bench/db/NAME.vof) and in vrwin consulted; processor
# milliseconds of one run in a fresh process, the ratios system / SWI-Prolog
# and the growth from N to 4N (4.0 is linear). A row that passes the limit
# (processor seconds, default 120) shows as ">limit", a row whose check
# fails in vrwin as "failed".
# Usage: bench/database_bench.sh [build directory, default build] [N for the
# database rows, default 250000] [N for the term rows, default 1000000];
# DB_BENCH_PROGRAMS=database_bench (or term_bench) runs one program only.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
db_n=${2:-250000}
term_n=${3:-1000000}
limit=${DB_BENCH_LIMIT:-120}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

swi_ms() {  # program row n
  local out
  out=$( (ulimit -t "$limit"; swipl -q --stack-limit=4g -g "
    load_files('$here/db/$1.pl', [silent(true)]),
    statistics(runtime, [T0|_]), (row($2, $3) -> true ; throw(failed)),
    statistics(runtime, [T1|_]), T is T1 - T0, format('ms(~w)~n', [T])" -t halt) 2>/dev/null) || true
  out=$(printf '%s\n' "$out" | sed -n 's/^ms(\([0-9]*\))$/\1/p')
  echo "${out:->${limit}000}"
}
vr_ms() {  # program row n load
  local out load
  if [ "$4" = vof ]; then
    load="load_files('$(cd "$build" && pwd)/bench/db/$1.vof')"
  else
    load="consult('$here/db/$1.pl')"
  fi
  out=$( (ulimit -t "$limit"; printf "%s.\n%s\n" "$load" \
    "\\+ \\+ (statistics(runtime, [T0|_]), (row($2, $3) -> statistics(runtime, [T1|_]), T is T1 - T0 ; T = failed), write(ms(T)), nl)." |
    HOME="$data" "$build/bin/vrwin") 2>/dev/null) || true
  out=$(printf '%s\n' "$out" | sed -n 's/^ms(\([0-9a-z]*\))$/\1/p')
  echo "${out:->${limit}000}"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a ~ /^[0-9]+$/ && b ~ /^[0-9]+$/) printf "%.2f", a / (b > 0 ? b : 1); else print "-" }'; }

printf '%-14s %8s %8s %8s %6s %8s %6s %6s %6s\n' row N "SWI ms" "VOF ms" ratio "cons ms" ratio \
  "SWIx4" "VOFx4"
for program in ${DB_BENCH_PROGRAMS:-database_bench term_bench}; do
  if [ "$program" = database_bench ]; then n=$db_n; else n=$term_n; fi
  rows=$(swipl -q -g "consult('$here/db/$program.pl'), rows(R), forall(member(X, R), writeln(X))" -t halt)
  for row in $rows; do
    for size in "$n" "$((4 * n))"; do
      s=$(swi_ms "$program" "$row" "$size")
      v=$(vr_ms "$program" "$row" "$size" vof)
      c=$(vr_ms "$program" "$row" "$size" consult)
      if [ "$size" = "$n" ]; then s1=$s; v1=$v; g1="" g2=""; else g1=$(ratio "$s" "$s1"); g2=$(ratio "$v" "$v1"); fi
      printf '%-14s %8s %8s %8s %6s %8s %6s %6s %6s\n' "$row" "$size" "$s" "$v" "$(ratio "$v" "$s")" \
        "$c" "$(ratio "$c" "$s")" "$g1" "$g2"
    done
  done
done
