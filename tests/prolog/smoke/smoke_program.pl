% The smoke test's fixture program (module user): facts, rules, recursion
% and terms of every kind, for smoke_cases.pl.

parent(tom, bob).
parent(tom, liz).
parent(bob, ann).
parent(bob, pat).

grandparent(X, Z) :-
    parent(X, Y),
    parent(Y, Z).

app([], L, L).
app([H|T], L, [H|R]) :-
    app(T, L, R).

nrev([], []).
nrev([H|T], R) :-
    nrev(T, RT),
    app(RT, [H], R).

% deep(+N, -T): T is z wrapped in N s/1 terms.
deep(0, z) :-
    !.
deep(N, s(T)) :-
    M is N - 1,
    deep(M, T).

% depth(+T, -N): the number of s/1 terms around z.
depth(z, 0).
depth(s(T), N) :-
    depth(T, M),
    N is M + 1.

% upto(+N, -L): the list [1, ..., N].
upto(N, L) :-
    upto(1, N, L).

upto(I, N, []) :-
    I > N,
    !.
upto(I, N, [I|L]) :-
    J is I + 1,
    upto(J, N, L).

odd_atom('hello world').
odd_atom([]).
odd_atom('A').
odd_atom('it''s').

number_of_kind(small, 42).
number_of_kind(negative, -7).
number_of_kind(large, 1234567890).
number_of_kind(float, 2.5).

classify(X, Kind) :-
    (   X > 0
    ->  Kind = positive
    ;   X < 0
    ->  Kind = negative
    ;   Kind = zero
    ).
