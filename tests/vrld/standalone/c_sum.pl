% The C function c_total/2 of c_total.o as the predicate c_total/3.
:- module(c_sum, [c_total/3]).
foreign_file(c_total, [c_total]).
foreign(c_total, c, c_total(+integer, +integer, [-integer])).
:- load_foreign_files([c_total], []).
