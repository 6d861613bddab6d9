% Fixture of the inline built-in trap tables: compiled procedures whose
% clauses hold inline built-ins, and a debugger interface that records the
% ports it is shown.

:- dynamic seen_port/2.

same_or_not(X, Y, R) :-
    (   X == Y
    ->  R = same
    ;   R = different
    ).

strictly_same(X, Y) :-
    X == Y.

shape(T, N, A, First) :-
    functor(T, N, A),
    arg(1, T, First).

kind(X, K) :-
    (   atom(X)
    ->  K = atom
    ;   K = other
    ).

unbound(X) :-
    var(X).

twice(X, Y) :-
    Y is X * 2.

smaller(X, Y, R) :-
    (   X < Y
    ->  R = yes
    ;   R = no
    ).

below(X, Y) :-
    X < Y.

% recorder(+Inv, +Default, -Disposition): records the port and the goal it
% shows, then creeps on.
recorder(debug(Port, _, Box, _), _, creep) :-
    debugger:box_goal(Box, G),
    assertz(seen_port(Port, G)).

% traced(+Goal, -Answer, -Ports): Goal (a call of one procedure of this
% file) run once with its procedure instrumented for the debugger, under
% trace with the recorder as the interface; Answer is Goal after the run,
% or fails; Ports the ports shown, Port-Goal, in order.
traced(Goal, Answer, Ports) :-
    functor(Goal, N, A),
    find_procedure_ref(N, A, user, P),
    instrument_procedure(3, 1, P),
    debugger:'$Vantrel: debugger'(Old, user:recorder),
    debugger:set_debug_mode(M0, 2),
    (   call(Goal)
    ->  Answer = Goal
    ;   Answer = fails
    ),
    debugger:set_debug_mode(_, M0),
    debugger:install_interface(Old),
    instrument_procedure(1, 1, P),
    findall(Port-G, retract(seen_port(Port, G)), Ports).

% plain(+Goal, -Answer): Goal's answer without the debugger.
plain(Goal, Answer) :-
    (   call(Goal)
    ->  Answer = Goal
    ;   Answer = fails
    ).
