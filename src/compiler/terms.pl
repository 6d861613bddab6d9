% Argument code: how a head argument, a goal argument or one side of an
% inline unification is matched or built. A structure's arguments follow
% its functor as unify occurrences; a compound or boxed argument goes
% through a fresh temporary matched after the structure, except the last
% argument, which is laid out in place (unify_structure, unify_list,
% unify_boxed_copy). Used by goals.pl and compile.pl.

% term_code(+Mode, +Term, -Code, +V0, -V): Mode is get(R) or put(R).
term_code(Mode, T, Code, V0, V) :-
    term_code(Mode, T, Code, [], V0, V).

% The code is built as a difference list (Code with tail Tail): a list
% laid out in place nests one level per element, and appending each
% level's code would copy the rest of the list at every level.
term_code(Mode, '$var'(N), [o(Mode, N)|Tail], Tail, V, V) :-
    !.
term_code(Mode, C, [k(Mode, C)|Tail], Tail, V, V) :-
    atomic(C),
    !.
term_code(Mode, T, [f(Mode, F/A)|Code], Tail, V0, V) :-
    structure_functor(T, F, A),
    structure_arguments(T, Code, Tail, V0, V).

% structure_arguments(+T, -Code, ?Tail, +V0, -V): the unify occurrences of
% T's arguments, then the code of the arguments matched later.
structure_arguments(T, Code, Tail, V0, V) :-
    structure_functor(T, _, A),
    arguments(1, A, T, Code, LaterCode, Later, V0, V1),
    later_code(Later, LaterCode, Tail, V1, V).

arguments(I, N, _, Code, Code, [], V, V) :-
    I > N,
    !.
arguments(I, N, T, Code, Tail, Later, V0, V) :-
    arg(I, T, X),
    argument(I, N, X, Code, Code1, Later, Later1, V0, V1),
    I1 is I + 1,
    arguments(I1, N, T, Code1, Tail, Later1, V1, V).

argument(_, _, '$var'(N), [o(unify, N)|Tail], Tail, Ls, Ls, V, V) :-
    !.
argument(I, N, X, [k(unify_last, X)|Tail], Tail, Ls, Ls, V, V) :-
    I =:= N,
    boxed_constant(X),
    !.
argument(_, _, X, [o(unify, T)|Tail], Tail, [T-X|Ls], Ls, V0, V) :-
    boxed_constant(X),
    !,
    T = V0,
    V is V0 + 1.
argument(_, _, X, [k(unify, X)|Tail], Tail, Ls, Ls, V, V) :-
    atomic(X),
    !.
argument(I, N, X, [fl(F/A)|Code], Tail, [], [], V0, V) :-
    I =:= N,
    !,
    structure_functor(X, F, A),
    structure_arguments(X, Code, Tail, V0, V).
argument(_, _, X, [o(unify, T)|Tail], Tail, [T-X|Ls], Ls, V0, V) :-
    T = V0,
    V is V0 + 1.

later_code([], Tail, Tail, V, V).
later_code([T-X|Ls], Code, Tail, V0, V) :-
    term_code(get(tv(T)), X, Code, Code1, V0, V1),
    later_code(Ls, Code1, Tail, V1, V).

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
