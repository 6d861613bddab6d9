#!/bin/sh
# Runs the Emacs side's tests (vrstart_tests.el) against vrwin in a fresh
# folder that is also HOME and TMPDIR; status 77 (skipped) where GNU Emacs
# is not installed, and 1 (failed) in CI (CI=true), where every test runs.
#   run_ert.sh BINDIR LISPDIR TESTS
bindir=$1
lisp=$2
tests=$3
if ! command -v emacs >/dev/null 2>&1; then
    # In CI every test must run (scripts/deps.sh installs emacs-nox).
    if [ "${CI:-}" = true ]; then
        echo "GNU Emacs is not installed: the Emacs tests cannot run in CI"
        exit 1
    fi
    echo "GNU Emacs is not installed: the Emacs tests are skipped"
    exit 77
fi
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
HOME=$work TMPDIR=$work VRSTART_TEST_PROGRAM=$bindir/vrwin \
    emacs -Q --batch -L "$lisp" -l "$tests" -f ert-run-tests-batch-and-exit
