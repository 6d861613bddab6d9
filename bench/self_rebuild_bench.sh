#!/usr/bin/env bash
# The self-rebuild's stage times: stage 0 (the clause compiler on
# SWI-Prolog) and stages 2 and 3 (the same compiler on the stage-1 and
# stage-2 vrwin) compiling the system's source files one after another,
# each in milliseconds with the clauses it compiled a second. A stage whose
# vrwin cannot run the compiler prints "-" (docs/self_rebuild.md). Files
# are named absolutely: vrwin takes a relative name relative to the
# compiler's loader while it loads.
# Usage: bench/self_rebuild_bench.sh [build directory, default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
instructions="$build/generated/prolog/instructions.pl"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The system's files, one a line, as src/CMakeLists.txt lists them.
files=$(sed -n '/^set(VR_SYSTEM_PROLOG_SOURCES$/,/^)/p' "$root/src/CMakeLists.txt" | sed '1d;$d' | awk '{print $1}')

now_ms() { date +%s%3N; }

# stage NAME COMMAND...: compiles every file with COMMAND FILE OUTPUT.
stage() {
  local name=$1; shift
  local dir="$out/$name" start end clauses=0 f
  mkdir -p "$dir"
  start=$(now_ms)
  for f in $files; do
    if ! (cd "$root" && "$@" "$root/src/$f" "$dir/$(echo "$f" | tr / _).items") </dev/null >/dev/null 2>&1; then
      printf '%-8s %10s %14s   (%s does not compile)\n' "$name" - - "$f"
      return 0
    fi
  done
  end=$(now_ms)
  clauses=$(cat "$dir"/*.items | grep -c '^clause(' || true)
  local ms=$((end - start))
  printf '%-8s %10d %14d\n' "$name" "$ms" $((clauses * 1000 / (ms > 0 ? ms : 1)))
}

stage0() { swipl -q -g "consult('$root/src/compat/swi/load.pl')" -g stage0_main -t halt \
             -- "$instructions" "$1" system "$2"; }
on_vrwin() { local vrwin=$1; shift
             "$vrwin" +l "$root/src/compat/vr/load.pl" +z compile "$instructions" "$1" system "$2"; }

printf '%-8s %10s %14s\n' stage ms clauses/s
stage stage0 stage0
stage stage2 on_vrwin "$build/bin/vrwin"
if [ -x "$build/stage2/bin/vrwin" ]; then
  stage stage3 on_vrwin "$build/stage2/bin/vrwin"
else
  printf '%-8s %10s %14s   (no stage-2 vrwin: build vr_stage2)\n' stage3 - -
fi
