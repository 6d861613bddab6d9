% Fixture of the inline built-in trap tables: compiled procedures whose
% clauses hold inline built-ins, and a debugger interface that records the
% ports it is shown.

:- dynamic seen_port/2.
:- dynamic answer/3.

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

atom_round_trip(A, In, Out) :-
    store_atom(A, In),
    fetch_atom(A, Out).

word_round_trip(A, In, Out) :-
    assign(integer_at(A), In),
    Out is integer_at(A).

half(X, Y) :-
    Y is X / 2.

successor(X, Y) :-
    Y is X + 1.

first_char(C) :-
    get0(C).

next_char(C) :-
    peek_char(C).

show_char(C) :-
    put(C).

end_line :-
    nl.

at_line_end(R) :-
    (   at_end_of_line
    ->  R = yes
    ;   R = no
    ).

% Procedures whose first clause holds a non-branching inline built-in and
% whose second clause tells that the first one failed.
atom_or_other(X, atom) :-
    atom(X).
atom_or_other(_, other).

same_or_other(X, Y, same) :-
    X == Y.
same_or_other(_, _, other).

sum_or_none(X, Y, S) :-
    S is X + Y.
sum_or_none(_, _, none).

arity_or_none(T, A) :-
    functor(T, _, A).
arity_or_none(_, none).

written_or_not(C, written) :-
    put(C).
written_or_not(_, not).

read_or_not(C) :-
    get0(C).
read_or_not(none).

% below/2 (a non-branching <) in the condition of its caller.
below_or_not(X, Y, R) :-
    (   below(X, Y)
    ->  R = yes
    ;   R = no
    ).

% recorder(+Inv, +Default, -Disposition): records the port and the goal it
% shows, then creeps on. Head ports (clause entry) are left out: these
% tables look at the boxes of calls and inline built-ins.
% A scripted answer(Port, Goal, Disposition) is given once instead; a
% disposition parent(Command) is Command(N), N the invocation of the box's
% parent.
recorder(debug(Port, _, Box, _), _, Disposition) :-
    (   Port == 'Head'
    ->  Disposition = creep
    ;   debugger:box_goal(Box, G),
        assertz(seen_port(Port, G)),
        (   retract(answer(Port, G, D))
        ->  disposition(D, Box, Disposition)
        ;   Disposition = creep
        )
    ).

disposition(parent(Command), Box, Disposition) :-
    !,
    debugger:parent_box(Box, Parent),
    debugger:box_invocation(Parent, N),
    Disposition =.. [Command, N].
disposition(D, _, D).

% traced(+Goal, -Answer, -Ports): traced_in(2, Goal, Answer, Ports).
traced(Goal, Answer, Ports) :-
    traced_in(2, Goal, Answer, Ports).

% traced_in(+Mode, +Goal, -Answer, -Ports): Goal (a call of one procedure
% of this file) run once with its procedure instrumented for the debugger,
% in debugger mode Mode with the recorder as the interface. Answer is Goal
% after the run, fails, or raised(E); Ports the ports shown, Port-Goal, in
% order.
traced_in(Mode, Goal, Answer, Ports) :-
    functor(Goal, N, A),
    find_procedure_ref(N, A, user, P),
    instrument_procedure(3, 1, P),
    debugger:'$Vantrel: debugger'(Old, user:recorder),
    debugger:set_debug_mode(M0, Mode),
    (   on_exception(E, call(Goal), true)
    ->  (   var(E)
        ->  Answer = Goal
        ;   Answer = raised(E)
        )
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

% reading(+Codes, +Goal): Goal run with the current input a file holding
% Codes.
reading(Codes, Goal) :-
    open(builtin_trap_input, write, W),
    put_codes(Codes, W),
    close(W),
    see(builtin_trap_input),
    (   call(Goal)
    ->  seen
    ;   seen,
        fail
    ).

% writing(+Goal, -Codes): Goal run with the current output a file, whose
% text is Codes afterwards.
writing(Goal, Codes) :-
    tell(builtin_trap_output),
    (   call(Goal)
    ->  told
    ;   told,
        fail
    ),
    see(builtin_trap_output),
    read_codes(Codes),
    seen.

put_codes([], _).
put_codes([C|Cs], W) :-
    put(W, C),
    put_codes(Cs, W).

read_codes(Codes) :-
    get0(C),
    (   C =:= -1
    ->  Codes = []
    ;   Codes = [C|Cs],
        read_codes(Cs)
    ).

fetch_atom_of(A, X) :-
    fetch_atom(A, X).
