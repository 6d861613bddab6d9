#!/usr/bin/env bash
# Configures and builds the system. With --sanitize, the AddressSanitizer and
# UndefinedBehaviorSanitizer configuration in build-sanitize/; otherwise build/.
# VR_SELF_REBUILD=ON in the environment also builds the self-rebuild's
# stages 2 and 3 and registers their fixpoint test (docs/self_rebuild.md).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  flags=(-DVR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
case "${VR_SELF_REBUILD:-}" in
  "") ;;
  ON|OFF) flags+=(-DVR_SELF_REBUILD="$VR_SELF_REBUILD") ;;
  *) echo "VR_SELF_REBUILD must be ON or OFF" >&2; exit 2 ;;
esac
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$root/$dir"
