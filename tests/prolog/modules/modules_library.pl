% Two small modules for the import tables: lib exports twice/2 and
% thrice/2; app calls thrice/2 without defining it, so that its first call
% goes through the undefined-procedure trap.

:- module(lib, [twice/2, thrice/2]).

twice(X, Y) :-
    Y is 2 * X.

thrice(X, Y) :-
    Y is 3 * X.

hidden(1).

:- module(app, []).

use_thrice(Y) :-
    thrice(2, Y).
