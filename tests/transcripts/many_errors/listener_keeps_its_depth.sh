#!/bin/sh
# Thousands of queries that end in errors, piped into the listener: each
# error comes back to the listener's own loop, so the stacks in use and the
# code space stay where a few errors leave them, whatever the number of
# errors. The last query answers "X = ok" only when the local stack, the
# global stack and the code space are within small bounds after them (the
# answers go to the error stream with the messages; a
# listener that went one level deeper per error held about 12 bytes of
# local stack and 300 bytes of global stack for each).
#
# Usage: listener_keeps_its_depth.sh BIN_DIR
set -u
vrwin="$1/vrwin"
rounds=1000
queries() {
    # A few errors first, then the code space is noted.
    printf 'X is foo + 1.\nno_such_procedure.\nraise_exception(my_error).\n'
    printf ':- statistics(program, [P, _]), assert(program_before(P)).\n'
    i=0
    while [ "$i" -lt "$rounds" ]; do
        printf 'X is foo + 1.\nno_such_procedure.\nraise_exception(my_error).\n'
        i=$((i + 1))
    done
    printf '%s\n' \
        'statistics(local_stack, [L, _]), L < 8192, statistics(global_stack, [G, _]), G < 131072, program_before(P0), statistics(program, [P, _]), P - P0 < 4096, X = ok.'
}
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
queries | HOME="$dir" "$vrwin" >"$dir/out" 2>"$dir/err"
status=$?
fail() {
    echo "$1"
    echo "--- stdout:"; cat "$dir/out"
    echo "--- last of stderr:"; tail -20 "$dir/err"
    exit 1
}
[ "$status" -eq 0 ] || fail "exit status $status"
errors=$(grep -c '^! ' "$dir/err")
# Three lines for the arithmetic error and for the existence error, one
# for the unknown term raised: seven each round.
expected=$(( (rounds + 1) * 7 ))
[ "$errors" -eq "$expected" ] || fail "$errors error lines, $expected expected"
grep -q '^X = ok' "$dir/err" || fail "the stacks or the code space grew with the errors"
exit 0
