% Goal table: calls of procedures of the linked image select the clauses
% their first argument can match, in clause order, and a call whose
% argument leaves one clause to try leaves no choice point
% (first_arg_index_program.pl).

case("an atom key selects its clauses in order", colour(green, N), yields(N, [2, 4])).
case("an unbound first argument tries every clause", colour(C, N),
     yields(C-N, [red-1, green-2, blue-3, green-4])).
case("a key no clause has fails", colour(black, _), fails).
case("a key of another type fails", colour(1, _), fails).
case("a structure key", shape(f(1), S), yields(S, [f_one, any])).
case("a structure key whose argument does not match", shape(f(2), S), yields(S, [any])).
case("a structure of another arity", shape(f(1, 2), S), yields(S, [any])).
case("a list key", shape([a], S), yields(S, [list, any])).
case("the empty list is an atom key", shape([], S), yields(S, [any, nil])).
case("an integer key on both sides of a clause for any argument", shape(3, S),
     yields(S, [three, any, three_again])).
case("a float key", shape(2.5, S), yields(S, [any, float])).
case("an integer is not the float of its value", shape(2, S), yields(S, [any])).
case("a boxed integer key", shape(123456789012, S), yields(S, [any, large])).
case("a structure key after the clause for any argument", shape(g(x, y), S), yields(S, [any, g])).
case("an unbound first argument gives every clause in order", shape(K, S),
     yields(S, [f_one, list, three, any, three_again, nil, float, large, g])).
case("keyed clauses after a clause for any argument", after_any(b, S), yields(S, [any, b])).
case("a recursion over a list", (size([a, b, c], N)), yields(N, [3])).

case("the only clause of a key leaves no choice point",
     choice_left(colour(red, N), L), yields(N-L, [1-no])).
case("the last clause of a key leaves no choice point",
     choice_left(colour(blue, N), L), yields(N-L, [3-no])).
case("a key with two clauses leaves one after the first",
     choice_left(colour(green, N), L), yields(N-L, [2-yes, 4-no])).
case("a list recursion leaves no choice point",
     choice_left(size([a, b, c], N), L), yields(N-L, [3-no])).
case("the empty list selects its own clause",
     choice_left(size([], N), L), yields(N-L, [0-no])).
case("an unbound first argument leaves a choice point",
     choice_left(colour(_, N), L), yields(N-L, [1-yes, 2-yes, 3-yes, 4-no])).
case("a key that also matches the clause for any argument leaves one",
     choice_left(after_any(a, S), L), yields(S-L, [any-yes, a-no])).
case("a key of the system's own procedures: length/2 of a given length",
     choice_left(length(X, 2), L), yields(X-L, [[_, _]-no])).

% Profiling copies the image's clauses out and indexes the copies again:
% the same clauses answer, in the same order.
case("after profiling, a key selects the same clauses",
     (profile(user:colour(blue, _)), noprofile, colour(green, N)), yields(N, [2, 4])).
case("after profiling, every clause in order",
     (profile(user:shape(3, _)), noprofile, shape(3, S)), yields(S, [three, any, three_again])).
