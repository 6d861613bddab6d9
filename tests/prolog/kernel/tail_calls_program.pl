% Fixture of the tail-call goal table: runs an asserted procedure down to
% its deepest call and gives how far the local stack grew on the way.

:- dynamic tail_loop/2.

% tail_growth(+Clauses, +N, -Result): Clauses (of tail_loop/2) replace the
% procedure's clauses; tail_loop(N, Used) is called, and its last call
% unifies Used with the local stack in use there. Result is within when
% the stack grew by less than 16 kilobytes, else the growth in bytes.
tail_growth(Clauses, N, Result) :-
    retractall(tail_loop(_, _)),
    assert_all(Clauses),
    statistics(local_stack, [Before, _]),
    tail_loop(N, After),
    Growth is After - Before,
    growth_result(Growth, Result).

assert_all([]).
assert_all([C|Cs]) :-
    assertz(C),
    assert_all(Cs).

growth_result(Growth, within) :-
    Growth < 16384,
    !.
growth_result(Growth, Growth).

% local_stack_used(-Used): the bytes of local stack in use.
local_stack_used(Used) :-
    statistics(local_stack, [Used, _]).

% Procedures whose answers show the interpreted control constructs keep
% their cut and backtracking behaviour.
:- dynamic tail_pick/2, tail_first/2, tail_either/2.
