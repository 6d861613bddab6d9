% A small program for the lister's golden listings.
app([], L, L).
app([H|T], L, [H|R]) :-
    app(T, L, R).

len([], 0).
len([_|T], N) :-
    len(T, M),
    N is M + 1.

greet :-
    write(hello).
