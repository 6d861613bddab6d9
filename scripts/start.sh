#!/usr/bin/env bash
# Builds the system and starts the development executable vrwin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
# Until the Prolog system is compiled into vrwin's image, vrwin carries a small
# test image: it starts the engine in the designed order and closes it down.
cat <<MSG
Built: $(cd "$root/build" && ls lib bin 2>/dev/null | grep -v ':$' | tr '\n' ' ')
vrwin does not yet hold the Prolog top level: it starts the engine from a
small test image, whose first top level runs halt(5), so it exits with
status 5 ("vrwin +p" prints the search paths and exits 0). What runs so far
(the engine with its machine-code built-ins and dynamic clauses, queries from
C, calls to C and foreign libraries, the "+" options, streams, the VOF
library, the compiler back end, the stage-0 clause compiler, vof2obj and
vrlink) is exercised by the tests: scripts/test.sh
MSG
status=0
"$root/build/bin/vrwin" "$@" || status=$?
echo "vrwin exited with status $status"
exit "$status"
