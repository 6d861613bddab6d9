#!/usr/bin/env bash
# Configures and builds the system. With --sanitize, the AddressSanitizer and
# UndefinedBehaviorSanitizer configuration in build-sanitize/; otherwise build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  flags=(-DVR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$root/$dir"
