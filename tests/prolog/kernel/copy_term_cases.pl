% Goal table: copy_term/2, copied by the engine from the heap to the heap:
% shared and lone variables, boxed numbers, and terms long or deep enough
% that the copy moves to new heap blocks or asks for room and starts again.

case("copy of a variable is a fresh variable",
     (copy_term(X, C), var(C), C \== X), true).
case("copy of an atom", copy_term(a, C), yields(C, [a])).
case("copy keeps boxed numbers",
     copy_term(f(1000000000, -1000000000, 2.5), C), yields(C, [f(1000000000, -1000000000, 2.5)])).
case("copy of shared variables keeps the sharing",
     (copy_term(f(X, g(Y, X), [Y, h(X)]), C),
      C = f(A, g(B, A1), [B1, h(A2)]),
      A == A1, A == A2, B == B1, A \== B, A \== X, B \== Y),
     true).
case("copy of a term holding the same subterm twice",
     (S = g(Z), copy_term(f(S, S), f(P, Q)), P == Q, P = g(W), W \== Z), true).
case("a copy is unaffected by binding the original",
     (T = f(X), copy_term(T, C), X = 1), yields(C, [f(_)])).
case("copy of a long list with a variable in every element",
     (pairs_with(150000, V, L), copy_term(V-L, W-C),
      length(C, N), C = [f(_, W1)|_], last_pair(C, f(K, W2)),
      W1 == W, W2 == W, W \== V),
     yields(N-K, [150000-1])).
case("copy of a deep term",
     (nested(200000, T), copy_term(T, C), C == T), true).
case("copy of a cyclic term inside a list",
     (X = f(X), copy_term([a, X], C)),
     raises(representation_error(copy_term(_, C), 1, 'cyclic term'))).

% pairs_with(+N, +V, -L): L is [f(N, V), ..., f(1, V)].
pairs_with(0, _, L) :-
    !,
    L = [].
pairs_with(N, V, [f(N, V)|L]) :-
    M is N - 1,
    pairs_with(M, V, L).

last_pair([P], P) :-
    !.
last_pair([_|T], P) :-
    last_pair(T, P).

% nested(+N, -T): s(s(...(z))) N deep.
nested(0, z) :-
    !.
nested(N, s(T)) :-
    M is N - 1,
    nested(M, T).
