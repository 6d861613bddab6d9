% Argument code: how a head argument, a goal argument or one side of an
% inline unification is matched or built. A structure's arguments follow
% its functor as unify occurrences; a compound or boxed argument goes
% through a fresh temporary matched after the structure, except the last
% argument, which is laid out in place (unify_structure, unify_list,
% unify_boxed_copy). Used by goals.pl and compile.pl.

% term_code(+Mode, +Term, -Code, +V0, -V): Mode is get(R) or put(R).
term_code(Mode, '$var'(N), [o(Mode, N)], V, V) :-
    !.
term_code(Mode, C, [k(Mode, C)], V, V) :-
    atomic(C),
    !.
term_code(Mode, T, [f(Mode, F/A)|Code], V0, V) :-
    functor(T, F, A),
    structure_arguments(T, Code, V0, V).

structure_arguments(T, Code, V0, V) :-
    functor(T, _, A),
    arguments(1, A, T, Now, Later, V0, V1),
    later_code(Later, LaterCode, V1, V),
    append(Now, LaterCode, Code).

arguments(I, N, _, [], [], V, V) :-
    I > N,
    !.
arguments(I, N, T, Code, Later, V0, V) :-
    arg(I, T, X),
    argument(I, N, X, C1, L1, V0, V1),
    I1 is I + 1,
    arguments(I1, N, T, C2, L2, V1, V),
    append(C1, C2, Code),
    append(L1, L2, Later).

argument(_, _, '$var'(N), [o(unify, N)], [], V, V) :-
    !.
argument(I, N, X, [k(unify_last, X)], [], V, V) :-
    I =:= N,
    boxed_constant(X),
    !.
argument(_, _, X, [o(unify, T)], [T-X], V0, V) :-
    boxed_constant(X),
    !,
    T = V0,
    V is V0 + 1.
argument(_, _, X, [k(unify, X)], [], V, V) :-
    atomic(X),
    !.
argument(I, N, X, [fl(F/A)|Code], [], V0, V) :-
    I =:= N,
    !,
    functor(X, F, A),
    structure_arguments(X, Code, V0, V).
argument(_, _, X, [o(unify, T)], [T-X], V0, V) :-
    T = V0,
    V is V0 + 1.

later_code([], [], V, V).
later_code([T-X|Ls], Code, V0, V) :-
    term_code(get(tv(T)), X, C1, V0, V1),
    later_code(Ls, C2, V1, V),
    append(C1, C2, Code).

% boxed_constant(+C): C is kept in a box in the code: a float or an
% integer outside the small-integer range.
boxed_constant(C) :-
    float(C),
    !.
boxed_constant(C) :-
    integer(C),
    \+ small_integer(C).

small_integer(C) :-
    integer(C),
    C >= -268435456,
    C =< 268435455.
