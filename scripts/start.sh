#!/usr/bin/env bash
# Builds the system and starts the development executable vrwin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
if [ -x "$root/build/bin/vrwin" ]; then
  exec "$root/build/bin/vrwin" "$@"
fi
cat <<MSG
Built: $(cd "$root/build" && ls lib bin 2>/dev/null | grep -v ':$' | tr '\n' ' ')
The development executable vrwin does not exist yet. What runs so far is the
engine's foundation (the arena and term encoding), exercised by the unit
tests: scripts/test.sh
MSG
