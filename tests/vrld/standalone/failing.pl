% Three initialization goals: one fails, one raises, the last still runs.
:- module(failing, []).
:- initialization(fail).
:- initialization((X is foo + 1, write(X))).
:- initialization((write(last), nl)).
