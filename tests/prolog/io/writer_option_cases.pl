% write_term/2,3 option checks and the writers' stream argument: rows that
% write nothing to a file.

case("write_term: quoted(yes)",
     write_term(T, [quoted(yes)]),
     raises(domain_error(write_term(T, [quoted(yes)]), 2, one_of([true, false]), yes, 0))).

case("write_term: numbervars(yes) lists the four values",
     write_term(T, [numbervars(yes)]),
     raises(domain_error(write_term(T, [numbervars(yes)]), 2, one_of([on, off, true, false]), yes, 0))).

case("write_term: an option that is no compound",
     write_term(T, [foo]),
     raises(type_error(write_term(T, [foo]), 2, callable, foo))).

case("write_term: an unknown option",
     write_term(T, [foo(1)]),
     raises(domain_error(write_term(T, [foo(1)]), 2, write_term_option, foo(1), 0))).

case("write_term/3: an option list that is no list",
     write_term(s, T, foo),
     raises(type_error(write_term(s, T, foo), 3, list, foo))).

case("write_term: an unbound option",
     write_term(T, [quoted(true), O]),
     raises(instantiation_error(write_term(T, [quoted(true), O]), 2))).

case("write_term: a partial option list",
     write_term(T, [quoted(true)|L]),
     raises(instantiation_error(write_term(T, [quoted(true)|L]), 2))).

case("write_term: a boolean that is no atom",
     write_term(T, [quoted(1)]),
     raises(type_error(write_term(T, [quoted(1)]), 2, atom, 1))).

case("write_term: max_depth out of range",
     write_term(T, [max_depth(8388608)]),
     raises(domain_error(write_term(T, [max_depth(8388608)]), 2, between(0, 8388607), 8388608, 0))).

case("write_term: max_depth that is no integer",
     write_term(T, [max_depth(a)]),
     raises(type_error(write_term(T, [max_depth(a)]), 2, integer, a))).

case("write_term: an unbound max_depth",
     write_term(T, [max_depth(D)]),
     raises(instantiation_error(write_term(T, [max_depth(D)]), 2))).

case("write/2 on a name that is no stream",
     write(nostream, x),
     raises(type_error(write(nostream, x), 1, stream, nostream))).

case("format/3 on a name that is no stream",
     format(nostream, "x", []),
     raises(type_error(format(nostream, "x", []), 1, stream, nostream))).

case("the previous output is selected again after an error while writing",
     ( current_output(Old),
       on_exception(_, format(user_error, "~d", [a]), true),
       current_output(Now),
       Now == Old ),
     true).

% A cyclic term is refused before anything is written, by every writer and
% whatever the depth limit (operands of operators take no depth); the term
% is left out of the goal in the error.
case("write of a cyclic term", (X = f(X), write(X)), raises(representation_error(write(_), 1, 'cyclic term'))).
case("writeq/2 of a cyclic term",
     (X = [a|X], writeq(user_error, X)), raises(representation_error(writeq(user_error, _), 2, 'cyclic term'))).
case("print of a cyclic term", (X = f(X), print(X)), raises(representation_error(print(_), 1, 'cyclic term'))).
case("write_canonical of a cyclic term",
     (X = f(X), write_canonical(X)), raises(representation_error(write_canonical(_), 1, 'cyclic term'))).
case("display of a cyclic term", (X = f(X), display(X)), raises(representation_error(display(_), 1, 'cyclic term'))).
case("write_term with a depth limit of a cyclic operator term",
     (X = X + 1, write_term(X, [max_depth(2)])),
     raises(representation_error(write_term(_, [max_depth(2)]), 1, 'cyclic term'))).
case("write_term/3 of a term holding a cyclic list",
     (L = [a|L], write_term(user_error, g(L), [])),
     raises(representation_error(write_term(user_error, _, []), 2, 'cyclic term'))).
