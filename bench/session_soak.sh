#!/usr/bin/env bash
# Soak of the session's survival: runs the abort and stack-limit transcripts
# (pipes and a pseudo-terminal) one after another in a loop for a given time
# and reports every failure with its transcript runner's output, then the
# figures: runs, failures and the slowest run of each transcript. Not part
# of the tests (it takes minutes).
# Usage: bench/session_soak.sh [seconds, default 600] [build directory, default build]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build=$(cd "${2:-build}" && pwd)
runner="$build/bin/vr_transcript"
transcripts="$here/tests/transcripts"
cases=(
  "pipe abort_deep_recursion"
  "pty abort_deep_terminal"
  "pipe runaway_recursion"
  "pty runaway_recursion_terminal"
  "pipe runaway_trail"
  "pty runaway_trail_terminal"
  "pty resource_error_in_region_terminal"
)
declare -A runs fails slowest
for c in "${cases[@]}"; do runs[$c]=0; fails[$c]=0; slowest[$c]=0; done
log=$(mktemp)
trap 'rm -f "$log"' EXIT
end=$(( $(date +%s) + seconds ))
# The transcripts load their fixtures relative to the build's transcript folder.
cd "$build/tests/transcripts"
while [ "$(date +%s)" -lt "$end" ]; do
  for c in "${cases[@]}"; do
    set -- $c
    t0=$(date +%s%N)
    if ! "$runner" "$1" "$build/bin" "$transcripts/$2.txt" > "$log" 2>&1; then
      fails[$c]=$(( fails[$c] + 1 ))
      echo "FAILED: $c (run $(( runs[$c] + 1 )))"
      sed 's/^/  /' "$log" | head -40
    fi
    ms=$(( ($(date +%s%N) - t0) / 1000000 ))
    runs[$c]=$(( runs[$c] + 1 ))
    [ "$ms" -gt "${slowest[$c]}" ] && slowest[$c]=$ms
  done
done
total_fails=0
printf '%-36s %6s %9s %12s\n' transcript runs failures "slowest ms"
for c in "${cases[@]}"; do
  printf '%-36s %6d %9d %12d\n' "$c" "${runs[$c]}" "${fails[$c]}" "${slowest[$c]}"
  total_fails=$(( total_fails + fails[$c] ))
done
[ "$total_fails" -eq 0 ]
