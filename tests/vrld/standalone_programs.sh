#!/usr/bin/env bash
# Standalone programs from Prolog source, the way a user makes them: each
# module file is compiled by vrwin and saved with save_modules/2, and vrld
# links the VOF files with the runtime kernel the build made (normal mode),
# with the development kernel (-D), and with -d (dependencies from the VOF
# file). Usage: standalone_programs.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
sources=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$sources"/*.pl "$sources"/*.c "$work"
cd "$work"
cc -fPIC -c c_total.c -o c_total.o
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
expect() {  # expect WHAT STATUS OUTPUT PROGRAM [ARGS...]: runs and compares
  local what=$1 status=$2 output=$3
  shift 3
  local got
  got=$("$@" 2>"$work/stderr")
  local s=$?
  [ "$s" = "$status" ] || fail "$what: status $s, expected $status ($(cat "$work/stderr"))"
  [ "$got" = "$output" ] || fail "$what: printed '$got', expected '$output'"
}
save() {  # save MODULE...: each file compiled by its own vrwin and saved to MODULE.vof
  for m in "$@"; do
    printf "compile(%s).\nsave_modules([%s], '%s.vof').\n" "$m" "$m" "$m" |
      "$build/bin/vrwin" >/dev/null 2>&1
    [ -s "$m.vof" ] || fail "save_modules wrote no $m.vof"
  done
}
link() {  # link OPTIONS... : vrld with its messages kept for a failure
  "$build/bin/vrld" -w "$@" >"$work/link.out" 2>&1 || fail "vrld $*: $(cat "$work/link.out")"
}

save hello answer_main answer failing c_main c_sum

link -o hello hello.vof
head -1 link.out | grep -qx "$build/lib/vrrte.vof:" || fail "the runtime kernel is not the build's: $(head -1 link.out)"
expect "hello" 0 hello ./hello
expect "hello ignores its arguments" 0 hello ./hello +f -x

link -o answer answer_main.vof answer.vof
expect "two modules" 0 "answer(42)" ./answer
rm -f answer
link -d -o answer answer_main.vof
expect "two modules, the second through -d" 0 "answer(42)" ./answer

link -o c_program c_main.vof c_sum.vof c_total.o
expect "two Prolog files and a C file" 0 "total(42)" ./c_program
rm -f c_program
link -d -o c_program c_main.vof c_sum.vof
expect "the C file through -d" 0 "total(42)" ./c_program

link -o failing failing.vof
expect "failing initialization goals" 1 last ./failing
grep -q "failing.pl" stderr || fail "the failing goals are not reported: $(cat stderr)"

link -E -o extended hello.vof
head -1 link.out | grep -qx "$build/lib/vrrex.vof:" || fail "-E did not link the extended kernel: $(head -1 link.out)"
expect "hello with the extended runtime kernel" 0 hello ./extended

link -D -o development hello.vof
grep -q "VU_messages.vof:" link.out || fail "-D did not link the message file: $(cat link.out)"
out=$(echo "X is 6 * 7." | ./development 2>&1)
grep -qx hello <<<"$out" || fail "-D program did not run its initialization goal: $out"
grep -q "X = 42" <<<"$out" || fail "-D program has no top level: $out"

# A multifile procedure split over two files, each consulted alone and
# written by save_predicates/2: vrld merges the files, and the merged file
# loads back into vrwin with the clauses of both, in link order.
for f in halves_a halves_b; do
  printf "consult(%s).\nsave_predicates([part/1], '%s.vof').\n" "$f" "$f" |
    "$build/bin/vrwin" >/dev/null 2>&1
  [ -s "$f.vof" ] || fail "save_predicates wrote no $f.vof"
done
link -N -r -o parts.vof halves_a.vof halves_b.vof
got=$(printf "load_files('parts.vof'), findall(X, part(X), L), write(L), nl, fail.\n" |
      "$build/bin/vrwin" 2>/dev/null)
grep -qx "\[a1,a2,b1\]" <<<"$got" || fail "the merged multifile procedure: $got"

exit $failures
