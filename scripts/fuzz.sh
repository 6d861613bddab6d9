#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer) in build-fuzz/ and runs each on its seed corpus for a bounded
# time. Any finding fails the run; the input that shows it is left in
# build-fuzz/findings/.
#
#   scripts/fuzz.sh [seconds per target] [target...]
#
# Seeds come from tests/fuzz/corpus/<target>/ and stay unchanged; what a run
# learns goes to build-fuzz/corpus/<target>/, which later runs start from.
# Without targets named, every target runs, vof_run (load, then call what
# loaded) among them (tests/fuzz/README.md).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(vof_reader vof_loader vof_run vrld_merge tokenizer number_text printf file_specs)

"$root/scripts/deps.sh"
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DVR_FUZZ=ON -DVR_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_targets

mkdir -p "$build/findings"
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  echo "fuzz_$t: ${seconds}s"
  if ! "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$t-" \
      "$corpus" "$root/tests/fuzz/corpus/$t" >"$build/fuzz_$t.log" 2>&1; then
    echo "fuzz_$t: FINDING (see $build/fuzz_$t.log and $build/findings/)"
    tail -n 40 "$build/fuzz_$t.log"
    status=1
  else
    grep -E "stat::number_of_executed_units" "$build/fuzz_$t.log" | sed "s/^/fuzz_$t: /" || true
  fi
done
exit $status
