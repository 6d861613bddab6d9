% Goal table: the last call of an interpreted (asserted) clause runs in
% constant local stack, whatever construct it ends: a plain body, either
% branch of an if-then-else, an if-then, a disjunction, a cut, call/1. The
% answers and cuts of those constructs stay as they were.
% Fixture: tail_calls_program.pl.

case("a plain last call, 100,000 times",
     tail_growth([(tail_loop(0, U0) :- !, local_stack_used(U0)),
                  (tail_loop(N1, U1) :- M1 is N1 - 1, tail_loop(M1, U1))],
                 100000, R),
     yields(R, [within])).
case("the else branch of an if-then-else",
     tail_growth([(tail_loop(N1, U1) :- ( N1 =:= 0 -> local_stack_used(U1)
                                        ; M1 is N1 - 1, tail_loop(M1, U1) ))],
                 20000, R),
     yields(R, [within])).
case("the then branch of an if-then-else",
     tail_growth([(tail_loop(N1, U1) :- ( N1 > 0 -> M1 is N1 - 1, tail_loop(M1, U1)
                                        ; local_stack_used(U1) ))],
                 20000, R),
     yields(R, [within])).
case("an if-then without else",
     tail_growth([(tail_loop(0, U0) :- !, local_stack_used(U0)),
                  (tail_loop(N1, U1) :- ( N1 > 0 -> M1 is N1 - 1, tail_loop(M1, U1) ))],
                 20000, R),
     yields(R, [within])).
case("the second branch of a disjunction",
     tail_growth([(tail_loop(N1, U1) :- ( N1 =:= 0, local_stack_used(U1)
                                        ; N1 > 0, M1 is N1 - 1, tail_loop(M1, U1) ))],
                 20000, R),
     yields(R, [within])).
case("a cut before the last call",
     tail_growth([(tail_loop(N1, U1) :- N1 > 0, M1 is N1 - 1, !, tail_loop(M1, U1)),
                  (tail_loop(0, U0) :- local_stack_used(U0))],
                 20000, R),
     yields(R, [within])).
case("a cut in the then branch",
     tail_growth([(tail_loop(N1, U1) :- ( N1 > 0 -> !, M1 is N1 - 1, tail_loop(M1, U1)
                                        ; local_stack_used(U1) )),
                  (tail_loop(_, _) :- fail)],
                 20000, R),
     yields(R, [within])).
case("call/1 as the last goal",
     tail_growth([(tail_loop(0, U0) :- !, local_stack_used(U0)),
                  (tail_loop(N1, U1) :- M1 is N1 - 1, call(tail_loop(M1, U1)))],
                 20000, R),
     yields(R, [within])).

% The constructs' answers.
case("an if-then-else commits to its condition's first answer",
     ( retractall(tail_pick(_, _)),
       assertz((tail_pick(X0, Y0) :- ( member(X0, [1, 2, 3]), X0 > 1 -> Y0 = X0 ; Y0 = none ))),
       findall(X-Y, tail_pick(X, Y), L) ),
     yields(L, [[2-2]])).
case("an if-then-else whose condition fails",
     ( retractall(tail_pick(_, _)),
       assertz((tail_pick(X0, Y0) :- ( member(X0, [1, 2]), X0 > 5 -> Y0 = X0 ; Y0 = none ))),
       tail_pick(_, Y) ),
     yields(Y, [none])).
case("an if-then whose condition fails fails",
     ( retractall(tail_pick(_, _)),
       assertz((tail_pick(X0, Y0) :- ( X0 > 5 -> Y0 = X0 ))),
       tail_pick(1, _) ),
     fails).
case("a disjunction gives both branches' answers in order",
     ( retractall(tail_either(_, _)),
       assertz((tail_either(X0, Y0) :- ( X0 = a, Y0 = 1 ; X0 = b, Y0 = 2 ; X0 = c, Y0 = 3 ))),
       findall(X-Y, tail_either(X, Y), L) ),
     yields(L, [[a-1, b-2, c-3]])).
case("a cut in a then branch cuts the remaining clauses",
     ( retractall(tail_first(_, _)),
       assertz((tail_first(X0, Y0) :- ( X0 > 0 -> !, Y0 = pos ; Y0 = other ))),
       assertz(tail_first(_, later)),
       findall(Y-Z, (member(Y, [1, 0]), tail_first(Y, Z)), L) ),
     yields(L, [[1-pos, 0-other, 0-later]])).
case("a cut in a disjunction's first branch cuts the second and the clauses",
     ( retractall(tail_first(_, _)),
       assertz((tail_first(X0, Y0) :- ( member(X0, [1, 2]), !, Y0 = one ; Y0 = two ))),
       assertz(tail_first(_, later)),
       findall(X-Y, tail_first(X, Y), L) ),
     yields(L, [[1-one]])).
case("an exception from a tail call reaches the caller",
     ( retractall(tail_pick(_, _)),
       assertz((tail_pick(X0, _) :- ( X0 > 0 -> raise_exception(deep(X0)) ; true ))),
       on_exception(E, tail_pick(3, _), true) ),
     yields(E, [deep(3)])).
