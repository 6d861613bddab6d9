#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the tree elsewhere and
# checks that the moved tree still finds itself: vrwin's installation flags
# and "+p vantrel", vrld's search paths, a library file found through
# library(...), help(write) through the installed help files, a standalone program linked with the installed runtime
# kernel. Usage: moved_install.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAILED: $1"
    echo "  expected: $2"
    echo "  got:      $3"
    failures=$((failures + 1))
  fi
}

"$cmake" --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
prefix=$work/moved

check "vrwin +p vantrel prints the moved prefix" "$prefix" \
  "$("$prefix/bin/vrwin" +p vantrel </dev/null)"

printf ':- module(greeting, [greeting/1]).\ngreeting(hello).\n' >"$prefix/src/library/greeting.pl"
answers=$(cd "$work" && printf '%s\n' \
  "prolog_flag(host_type, H), write(host=H), nl, fail." \
  "prolog_flag(vantrel_directory, V), write('vantrel '), write(V), nl, fail." \
  "use_module(library(greeting)), greeting(G), write(greeting=G), nl, fail." \
  "help(write)." |
  "$prefix/bin/vrwin" 2>&1)
grep -qx "host=x86_64-linux" <<<"$answers" || { echo "FAILED: host_type"; echo "$answers"; failures=$((failures + 1)); }
grep -qx "vantrel $prefix" <<<"$answers" || { echo "FAILED: vantrel_directory"; echo "$answers"; failures=$((failures + 1)); }
grep -qx "greeting=hello" <<<"$answers" || { echo "FAILED: library(greeting)"; echo "$answers"; failures=$((failures + 1)); }
grep -q "^   1 - write/1 -- " <<<"$answers" || { echo "FAILED: help(write)"; echo "$answers"; failures=$((failures + 1)); }

check "vrld's vantrel is the moved prefix" "vantrel:$prefix" "$("$prefix/bin/vrld" -p vantrel)"
check "vrld's system directories start with vrwin's host type" "system:x86_64-linux" \
  "$("$prefix/bin/vrld" -p system | head -1)"

# A program of two Prolog files and one C file: the module files are saved
# by the moved vrwin, the C file compiled by cc, and the moved vrld links
# them with its runtime kernel (normal mode); the program runs on its own.
mkdir "$work/program"
printf '%s\n' ':- module(program, []).' ':- use_module(sums).' \
  ':- initialization((total(20, 22, T), write(total(T)), nl)).' >"$work/program/program.pl"
printf '%s\n' ':- module(sums, [total/3]).' 'foreign_file(total, [total]).' \
  'foreign(total, c, total(+integer, +integer, [-integer])).' \
  ':- load_foreign_files([total], []).' >"$work/program/sums.pl"
printf '%s\n' 'int total(int a, int b) { return a + b; }' >"$work/program/total.c"
(cd "$work/program" && cc -fPIC -c total.c -o total.o &&
  printf "%s\n" "compile(program)." "save_modules([program], 'program.vof')." "save_modules([sums], 'sums.vof')." |
  "$prefix/bin/vrwin" >/dev/null 2>&1 &&
  "$prefix/bin/vrld" -w -o program program.vof sums.vof total.o >link.out 2>&1) ||
  { echo "FAILED: linking in the moved tree"; cat "$work/program/link.out"; failures=$((failures + 1)); }
check "the program links with the moved runtime kernel" "$prefix/lib/vrrte.vof:" \
  "$(head -1 "$work/program/link.out" 2>/dev/null)"
answer=$("$work/program/program" 2>&1)
check "the standalone program prints its answer and exits 0" "total(42) 0" "$answer $?"

exit $failures
