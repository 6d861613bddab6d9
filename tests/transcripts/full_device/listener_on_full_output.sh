#!/bin/sh
# The listener with the user's output on a device that refuses every write
# (/dev/full): each refusal is reported on the error stream, the listener
# goes on reading queries, and the end of the input ends the session. A
# listener that met the same refused flush again before reading anything
# would never end (CTest's time-out catches that).
#
# Usage: listener_on_full_output.sh BIN_DIR
set -u
vrwin="$1/vrwin"
if [ ! -w /dev/full ]; then
  # In CI every test must run.
  [ "${CI:-}" = true ] && { echo "no /dev/full: the test cannot run in CI"; exit 1; }
  echo "no /dev/full"; exit 77
fi
err=$(printf 'write(hello), nl.\nX = 1.\nwrite(again).\n' | "$vrwin" 2>&1 >/dev/full)
status=$?
fail() { echo "$1"; echo "--- stderr:"; echo "$err"; exit 1; }
[ "$status" -eq 0 ] || fail "exit status $status"
echo "$err" | grep -q '^! goal:  nl$' || fail "the refused nl of the first query is not reported"
refusals=$(echo "$err" | grep -c '^! O/S error : No space left on device$')
[ "$refusals" -ge 2 ] && [ "$refusals" -le 12 ] || fail "$refusals refusals reported for three queries"
exit 0
