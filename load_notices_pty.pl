p(1).
:- consult('/proc/self/cwd/load_notices_pty_inner.pl').
