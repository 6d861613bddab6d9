% Goal table of portray_clause/1 and numbervars/3: each clause written to a
% file, read back and compared with its layout.

case("a conjunction, one goal a line",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause((foo(X,Y) :- bar(X), baz(Y))), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['foo(A,B) :- \n        bar(A),\n        baz(B).\n'])).

case("an if-then-else in column form",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause((a :- (b -> c ; d))), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['a :- \n        (   b ->\n            c\n        ;   d\n        ).\n'])).

case("a directive with a prefix operator of priority 1150",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause((:- dynamic foo/1)), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, [':- dynamic\n        foo/1.\n'])).

case("a directive without such an operator",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause((:- foo, bar)), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, [':- foo,\n   bar.\n'])).

case("a query",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause((?- foo)), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['?- foo.\n'])).

case("a fact qualified by its module",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause(m:(a :- true)), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['m:a.\n'])).

case("the user module is left out",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause(user:a), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['a.\n'])).

case("a cut alone stays on the head line",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause((a :- !)), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['a :- !.\n'])).

case("a leading cut stays on the head line",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause((a :- !, b, c)), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['a :- !,\n        b,\n        c.\n'])).

case("if-then-elses in a chain",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause((a(X) :- (b(X) -> c ; d(X) -> e ; f), g)), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['a(A) :- \n        (   b(A) ->\n            c\n        ;   d(A) ->\n            e\n        ;   f\n        ),\n        g.\n'])).

case("a nested if-then-else",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause((a :- (b -> (c -> d ; e) ; f))), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['a :- \n        (   b ->\n            (   c ->\n                d\n            ;   e\n            )\n        ;   f\n        ).\n'])).

case("a disjunction",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause((a :- (b ; c ; d))), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['a :- \n        (   b\n        ;   c\n        ;   d\n        ).\n'])).

case("an if-then without else",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause((a :- (b -> c))), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['a :- \n        (   b ->\n            c\n        ).\n'])).

case("a grammar rule",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause((a --> b, [c])), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['a --> \n        b,\n        [c].\n'])).

case("curly brackets around a conjunction",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause((a :- {b, c})), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['a :- \n        {   b,\n            c\n        }.\n'])).

case("curly brackets around one goal",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause((a :- {b})), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['a :- \n        {   b   }.\n'])).

case("a qualified rule",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause(m:(h :- b)), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['m:(h :- \n        b).\n'])).

case("a qualified rule head",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause((m:h :- b)), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['m:(h :- \n        b).\n'])).

case("variables are named in order",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause(foo(X, Y, [1, 2|T], T, Y)), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['foo(A,B,[1,2|C],C,B).\n'])).

case("quoted atoms stay quoted",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause(foo('A', 'b c', [])), set_output(O), close(S), open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A, ['foo(\'A\',\'b c\',[]).\n'])).

case("portray_clause leaves its argument unbound",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), portray_clause(f(X)), set_output(O), close(S), var(X)),
     true).

case("listing of a dynamic procedure",
     (assertz(io_listed(1, a)), assertz((io_listed(X, b) :- X > 1, io_listed(1, _))),
      open('io_listing.tmp', write, S), current_output(O), set_output(S), listing(io_listed/2),
      set_output(O), close(S), retractall(io_listed(_, _)),
      open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs),
      close(R), atom_chars(A, Cs)),
     yields(A, ['\nio_listed(1,a).\nio_listed(A,b) :- \n        A>1,\n        io_listed(1,B).\n'])).

case("listing of a static procedure prints nothing",
     (open('io_listing.tmp', write, S), current_output(O), set_output(S), listing(append/3),
      set_output(O), close(S),
      open('io_listing.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs),
      close(R), atom_chars(A, Cs)),
     yields(A, [''])).

case("listing of an empty list of specs", listing([]), true).

case("listing of a bad spec fails", listing(1), fails).
