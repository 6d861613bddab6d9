% The program's entry: prints what the module answer computes.
:- module(answer_main, [main/0]).
:- use_module(answer).
:- initialization(main).
main :- answer(X), write(answer(X)), nl.
