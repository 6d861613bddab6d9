% Goal table: call/1 and its relatives, cut barriers and the
% undefined-procedure trap. Fixture: kernel_program.pl.

case("a disjunction", call((fail ; X = 1)), yields(X, [1])).
case("all answers of a disjunction", call((X = 1 ; X = 2)), yields(X, [1, 2])).
case("a cut reaches the call's barrier", call((X = 1, !, fail ; true)), fails).
case("a cut in the goal keeps the first answer", call(((X = 1 ; X = 2), !)), yields(X, [1])).
case("a cut does not reach past call/1", (call(!), X = 1 ; X = 2), yields(X, [1, 2])).
case("if-then-else commits to the condition's first answer",
     call(((X = 1 ; X = 2) -> Y = X ; Y = 0)), yields(Y, [1])).
case("if-then-else takes the else branch", call((fail -> Y = 1 ; Y = 2)), yields(Y, [2])).
case("negation", call(\+ fail), true).
case("a bound variable marker", call(X^(X = 1)), yields(X, [1])).
case("a goal in a variable", (G = (X = 3), call(G)), yields(X, [3])).
case("a module-qualified goal", call(user:(X = 4)), yields(X, [4])).
case("call/2 names the module", call(X = 5, user), yields(X, [5])).
case("an exception frame inside call/1",
     call(on_exception(E, raise_exception(x), true)), yields(E, [x])).
case("an unbound goal", call(G), raises(instantiation_error(call(user:G), 1))).
case("a number as goal", call(1), raises(type_error(call(user:1), 1, callable, 1))).
case("a number inside a conjunction", call((true, 1)), raises(type_error(call(user:(true, 1)), 1, callable, 1))).
case("a cut under negation", call((\+ !)), raises(context_error(call(user:(\+ !)), if, cut))).
case("an unbound module", call(M:true), raises(instantiation_error(call(M:true), 1))).
case("a module that is no atom", call(1:true), raises(type_error(call(1:true), 1, atom, 1))).
case("a fixture procedure through call/1", call(kernel_colour(C)), yields(C, [red, green])).
case("a cut inside a called procedure stays inside", call((kernel_first(X), X > 0)), yields(X, [1])).

case("an undefined procedure", kernel_undefined,
     raises(existence_error(kernel_undefined, 0, procedure, user:kernel_undefined/0, 0))).
case("an undefined procedure through call/1", call(kernel_undefined),
     raises(existence_error(kernel_undefined, 0, procedure, user:kernel_undefined/0, 0))).
case("an undefined procedure whose name has another arity", kernel_colour,
     raises(existence_error(kernel_colour, 0, procedure, user:kernel_colour/0,
                            however_one_is_defined(kernel_colour/1)))).
case("portray/1 may stay undefined", portray(x), fails).
case("term_expansion/2 may stay undefined", term_expansion(a, _), fails).
