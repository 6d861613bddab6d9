#!/usr/bin/env bash
# Builds the system and runs every test. With --sanitize, the sanitizer
# configuration instead. The plain configuration then runs the engine tests
# once more with the heap collector's torture setting (a collection at every
# heap-margin test and every service call that may collect), and once more
# with the atom collector's (a collection at the safe point after every atom
# made, freed texts overwritten, atom words checked against the free list).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=build
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  # The sanitizers make vrwin several times slower: its transcripts get
  # more time (still within CTest's limit for them, which that build sets
  # to 180 seconds).
  export VR_TRANSCRIPT_SECONDS=150
fi
"$root/scripts/build.sh" "$@"
cd "$root/$dir"
ctest --output-on-failure -j "$(nproc)"
if [ "$dir" = build ]; then
  # Left out: the programs of millions of calls or frames, and the 1.5 GB
  # heap of the large-heap transcript, where a collection at every call
  # takes minutes, and the fixtures that keep their results in
  # argument registers past the calls that use them (docs/heap_gc.md; the
  # VOF loader's tests read their answers from X9 after the call too).
  VR_GC_TORTURE=1 ctest --output-on-failure -j "$(nproc)" \
    -E 'MachineCyclicUnify.MillionLongList|StackEmulator\.|VofLoaderTest\.LoadedStageZero|VofRoundTrip\.StaticProcedures|transcript\.pipe\.large_heap_answers'
  # The atom collector's torture, at every atom: the tests that count
  # collections turn it off for themselves.
  VR_AGC_TORTURE=1 ctest --output-on-failure -j "$(nproc)"
fi
