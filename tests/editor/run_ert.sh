#!/bin/sh
# Runs the Emacs side's tests (vrstart_tests.el) against vrwin in a fresh
# folder that is also HOME and TMPDIR; status 77 (skipped) where GNU Emacs
# is not installed.
#   run_ert.sh BINDIR LISPDIR TESTS
bindir=$1
lisp=$2
tests=$3
if ! command -v emacs >/dev/null 2>&1; then
    echo "GNU Emacs is not installed: the Emacs tests are skipped"
    exit 77
fi
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
HOME=$work TMPDIR=$work VRSTART_TEST_PROGRAM=$bindir/vrwin \
    emacs -Q --batch -L "$lisp" -l "$tests" -f ert-run-tests-batch-and-exit
