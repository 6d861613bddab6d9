#!/usr/bin/env bash
# Builds the system and starts the development executable vrwin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
# vrwin is linked from the system's Prolog (docs/listener.md): it starts
# into the listener. "vrwin_boot +B" starts the boot listener instead.
echo "Built: $(cd "$root/build" && ls lib bin 2>/dev/null | grep -v ':$' | tr '\n' ' ')"
status=0
"$root/build/bin/vrwin" "$@" || status=$?
echo "vrwin exited with status $status"
exit "$status"
