% A program whose arithmetic is done in C (module c_sum, c_total.c).
:- module(c_main, []).
:- use_module(c_sum).
:- initialization((c_total(20, 22, X), write(total(X)), nl)).
