#!/usr/bin/env bash
# Builds the system and runs every test. With --sanitize, the sanitizer
# configuration instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=build
[ "${1:-}" = "--sanitize" ] && dir=build-sanitize
"$root/scripts/build.sh" "$@"
cd "$root/$dir"
ctest --output-on-failure -j "$(nproc)"
