% callable_builtins.pl: procedures for the built-ins that compiled code
% runs inline, so that call/1, apply/2 and the debugger can reach them; each
% body is the one inline instruction. The control constructs exist as
% procedures only so that a stray call of one is reported.
%
% Relies on raise_exception/1 and '$Vantrel: call'/1.

X = Y :-
    X = Y.

var(X) :-
    var(X).

nonvar(X) :-
    nonvar(X).

simple(X) :-
    simple(X).

compound(X) :-
    compound(X).

callable(X) :-
    callable(X).

atomic(X) :-
    atomic(X).

atom(X) :-
    atom(X).

integer(X) :-
    integer(X).

float(X) :-
    float(X).

number(X) :-
    number(X).

db_reference(X) :-
    db_reference(X).

arg(N, T, A) :-
    arg(N, T, A).

functor(T, N, A) :-
    functor(T, N, A).

ground(X) :-
    ground(X).

hash_term(X, H) :-
    hash_term(X, H).

get0(C) :-
    get0(C).

peek_char(C) :-
    peek_char(C).

nl :-
    nl.

skip_line :-
    skip_line.

at_end_of_line :-
    at_end_of_line.

at_end_of_file :-
    at_end_of_file.

% The inline append loop, which hands what it cannot finish to
% slow_append/3.
append(A, B, C) :-
    append(A, B, C).

A @< B :-
    A @< B.

A @> B :-
    A @> B.

A @=< B :-
    A @=< B.

A @>= B :-
    A @>= B.

A == B :-
    A == B.

A \== B :-
    A \== B.

% V^G: G is called; the bound variable only matters to bagof/3 and setof/3.
_ ^ G :-
    debugger:'$Vantrel: call'(G).

\+ G :-
    \+ debugger:'$Vantrel: call'(G).

(A, B) :-
    raise_exception(system_error(stray_goal((A, B)))).

(A ; B) :-
    raise_exception(system_error(stray_goal((A ; B)))).

(A -> B) :-
    raise_exception(system_error(stray_goal((A -> B)))).

! :-
    raise_exception(system_error(stray_goal(!))).

fail :-
    raise_exception(system_error(stray_goal(fail))).

false :-
    raise_exception(system_error(stray_goal(false))).

true :-
    raise_exception(system_error(stray_goal(true))).

otherwise :-
    raise_exception(system_error(stray_goal(otherwise))).
