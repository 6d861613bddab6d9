% Name clashes answered by a script: query_hook/6 takes the next scripted
% answer, so the questions of an import run without a terminal. The user
% defines c_yes/1, c_no/1, p1/1, p2/1, s1/1 and s2/1; module lib2 exports
% the same names.

:- dynamic scripted_answer/1.

query_hook(yes_no_proceed, _, _, _, _, Answer) :-
    retract(scripted_answer(Answer)),
    !.

c_yes(user).
c_no(user).
p1(user).
p2(user).
s1(user).
s2(user).

:- module(lib2, [c_yes/1, c_no/1]).

c_yes(lib2).
c_no(lib2).

:- module(lib3, [p1/1, p2/1]).

p1(lib3).
p2(lib3).

:- module(lib4, [s1/1, s2/1]).

s1(lib4).
s2(lib4).
