#!/usr/bin/env bash
# Reading a large file: the clause compiler's own source (src/compiler/*.pl)
# repeated 25 times (about 2.6 MB), read term by term. Prints the terms read and the
# milliseconds per pass on SWI-Prolog (read_term/3) and in vrwin (read/2). The reader looks every name token up in the operator table, so
# this is the figure to watch when that lookup changes.
# Usage: bench/read_bench.sh [build directory, default build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
file="$data/read_bench.pl"
for _ in $(seq 1 25); do cat "$here"/../src/compiler/*.pl; done > "$file"
bytes=$(wc -c < "$file")
swi=$(swipl -q -g "
  set_prolog_flag(double_quotes, codes),
  statistics(cputime, T0),
  open('$file', read, S),
  R = r(0),
  repeat, read_term(S, T, []), arg(1, R, N0), N1 is N0 + 1, nb_setarg(1, R, N1),
  T == end_of_file, !, close(S),
  statistics(cputime, T1), arg(1, R, N),
  Ms is (T1 - T0) * 1000, Terms is N - 1,
  format('~d ~1f~n', [Terms, Ms])" -t halt)
engine="-"
# The system's reader in vrwin: the same file read with read/2 until its
# end, timed by statistics(runtime, _).
if [ -x "$build/bin/vrwin" ]; then
  engine=$(printf "open('%s', read, S), statistics(runtime, [T0|_]), repeat, read(S, T), T == end_of_file, !, statistics(runtime, [T1|_]), close(S), D is T1 - T0, write(ms(D)), nl.\n" "$file" |
    HOME="$data" "$build/bin/vrwin" 2>/dev/null | sed -n 's/^ms(\([0-9]*\))$/\1/p')
  [ -n "$engine" ] || engine="-"
fi
printf '%-12s %10s %8s %14s %14s\n' file bytes terms "SWI ms" "engine ms"
printf '%-12s %10s %8s %14s %14s\n' read_bench.pl "$bytes" "${swi%% *}" "${swi##* }" "$engine"
