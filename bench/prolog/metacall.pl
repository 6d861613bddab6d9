% Goals run through call/1: each of 3000 calls reaches a small procedure
% by its name, so the time is mostly call/1's own work (finding the
% defining module and the procedure of a plain goal).
mc_step(X, Y) :- Y is X + 1.

mc_loop(0, X, X) :- !.
mc_loop(N, X0, X) :-
    call(mc_step(X0, X1)),
    N1 is N - 1,
    mc_loop(N1, X1, X).

bench(X) :- mc_loop(3000, 0, X).
