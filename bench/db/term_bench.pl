% Term built-ins in tight loops and in a small symbolic program: each
% row/2 clause runs one workload of size N. bench/database_bench.sh times
% every row at N and 4N here and on SWI-Prolog.

rows([functor, arg, univ, copy_term, compare, sort, keysort, msort,
      length_small, length_large, rewrite]).

% functor: a term built from a name and arity, and taken apart again.
row(functor, N) :-
    loop_functor(N).
% arg: each argument of a five-argument term by number.
row(arg, N) :-
    loop_arg(N, f(a, b, c, d, e)).
% univ: a term built from a list and turned back into one.
row(univ, N) :-
    loop_univ(N).
% copy_term: a small term with shared variables copied.
row(copy_term, N) :-
    loop_copy(N, f(X, Y, g(X, Z), [Y, Z, h(X)])).
% compare: two compound terms that differ in their last argument.
row(compare, N) :-
    loop_compare(N, f(a, b(1, 2), "xy", 3), f(a, b(1, 2), "xy", 4)).
% sort, keysort, msort: lists of N pseudo-random keys.
row(sort, N) :-
    numbers(N, 1, L),
    sort(L, S),
    S = [_|_].
row(keysort, N) :-
    numbers(N, 1, L),
    pairs(L, Ps),
    keysort(Ps, S),
    S = [_|_].
row(msort, N) :-
    numbers(N, 1, L),
    msort(L, S),
    S = [_|_].
% length_small: three-element lists made and measured.
row(length_small, N) :-
    loop_length(N).
% length_large: a list of N made by length/2 and measured, ten times.
row(length_large, N) :-
    length_large(10, N).
% rewrite: symbolic differentiation and simplification of a polynomial
% term, written with functor/3, arg/3 and =../2.
row(rewrite, N) :-
    K is N // 100,
    loop_rewrite(K).

loop_functor(N) :-
    (   N =:= 0
    ->  true
    ;   functor(T, foo, 3),
        functor(T, Name, Arity),
        Name == foo,
        Arity =:= 3,
        N1 is N - 1,
        loop_functor(N1)
    ).

loop_arg(N, T) :-
    (   N =:= 0
    ->  true
    ;   I is N mod 5 + 1,
        arg(I, T, A),
        atom(A),
        N1 is N - 1,
        loop_arg(N1, T)
    ).

loop_univ(N) :-
    (   N =:= 0
    ->  true
    ;   T =.. [g, N, b, c],
        T =.. [_|Args],
        Args = [N|_],
        N1 is N - 1,
        loop_univ(N1)
    ).

loop_copy(N, T) :-
    (   N =:= 0
    ->  true
    ;   copy_term(T, C),
        C = f(_, _, _, _),
        N1 is N - 1,
        loop_copy(N1, T)
    ).

loop_compare(N, A, B) :-
    (   N =:= 0
    ->  true
    ;   compare(O, A, B),
        O == (<),
        N1 is N - 1,
        loop_compare(N1, A, B)
    ).

numbers(N, S, L) :-
    (   N =:= 0
    ->  L = []
    ;   S1 is (S * 75 + 74) mod 65537,
        K is S1 * 16384 + N mod 16384,
        L = [K|L1],
        N1 is N - 1,
        numbers(N1, S1, L1)
    ).

pairs([], []).
pairs([K|Ks], [K-x|Ps]) :-
    pairs(Ks, Ps).

loop_length(N) :-
    (   N =:= 0
    ->  true
    ;   length(L, 3),
        length(L, K),
        K =:= 3,
        N1 is N - 1,
        loop_length(N1)
    ).

length_large(K, N) :-
    (   K =:= 0
    ->  true
    ;   length(L, N),
        length(L, M),
        M =:= N,
        K1 is K - 1,
        length_large(K1, N)
    ).

loop_rewrite(K) :-
    (   K =:= 0
    ->  true
    ;   expression(E),
        derive(E, x, D),
        simplify(D, S),
        S \== 0,
        K1 is K - 1,
        loop_rewrite(K1)
    ).

expression(x*x*x + 3*x*x - 2*x*y + y*y*x - 7 + x*(x + y*(x - 1))).

% derive(+E, +V, -D): D is the derivative of E by V.
derive(V, V, 1) :-
    !.
derive(E, _, 0) :-
    atomic(E),
    !.
derive(E, V, D) :-
    E =.. [Op, A, B],
    derive(A, V, DA),
    derive(B, V, DB),
    derive_op(Op, A, B, DA, DB, D).

derive_op(+, _, _, DA, DB, DA + DB).
derive_op(-, _, _, DA, DB, DA - DB).
derive_op(*, A, B, DA, DB, DA * B + A * DB).

% simplify(+E, -S): constant operations folded and units dropped, bottom
% up, the operands of each compound taken by arg/3.
simplify(E, E) :-
    atomic(E),
    !.
simplify(E, S) :-
    functor(E, Op, 2),
    arg(1, E, A0),
    arg(2, E, B0),
    simplify(A0, A),
    simplify(B0, B),
    simplify_op(Op, A, B, S).

simplify_op(Op, A, B, S) :-
    number(A),
    number(B),
    !,
    T =.. [Op, A, B],
    S is T.
simplify_op(*, 0, _, 0) :- !.
simplify_op(*, _, 0, 0) :- !.
simplify_op(*, 1, B, B) :- !.
simplify_op(*, A, 1, A) :- !.
simplify_op(+, 0, B, B) :- !.
simplify_op(+, A, 0, A) :- !.
simplify_op(-, A, 0, A) :- !.
simplify_op(Op, A, B, S) :-
    compare(Order, A, B),
    (   Order == (>),
        commutative(Op)
    ->  S =.. [Op, B, A]
    ;   S =.. [Op, A, B]
    ).

commutative(+).
commutative(*).
