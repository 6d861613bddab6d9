% A module file whose initialization goal is the program.
:- module(hello, [main/0]).
:- initialization(main).
main :- write(hello), nl.
