% Small helpers of the clause compiler that are not built-ins of the
% system, written with its built-ins only, so that the compiler's source
% runs unchanged at stage 0 and inside the system.

% in_list(?X, +List): X unifies with an element of List; the first such
% element only.
in_list(X, [Y|Ys]) :-
    (   X = Y
    ->  true
    ;   in_list(X, Ys)
    ).

% name_concat(+A, +B, -C): C is the atom of A's text followed by B's (A and
% B atoms or integers).
name_concat(A, B, C) :-
    name(A, La),
    name(B, Lb),
    append(La, Lb, L),
    name(C, L).

% bind_variables(?Term, +N0, -N): each distinct variable of Term, met
% depth-first from left to right, is bound to '$var'(K), K counting up
% from N0; N is the next free number.
bind_variables(T, N0, N) :-
    var(T),
    !,
    T = '$var'(N0),
    N is N0 + 1.
bind_variables(T, N0, N) :-
    compound(T),
    !,
    functor(T, _, Arity),
    bind_arguments(1, Arity, T, N0, N).
bind_variables(_, N, N).

bind_arguments(I, Arity, _, N, N) :-
    I > Arity,
    !.
bind_arguments(I, Arity, T, N0, N) :-
    arg(I, T, A),
    bind_variables(A, N0, N1),
    I1 is I + 1,
    bind_arguments(I1, Arity, T, N1, N).
