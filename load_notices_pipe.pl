p(1).
:- consult('/proc/self/cwd/load_notices_pipe_inner.pl').
