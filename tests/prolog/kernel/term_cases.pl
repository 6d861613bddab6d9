% Goal table: univ, the list predicates, the code-list conversions and
% subsumes_chk/2.

case("univ of a compound", foo(a, B) =.. L, yields(L, [[foo, a, B]])).
case("univ builds an atom", T =.. [foo], yields(T, [foo])).
case("univ builds a number", T =.. [3], yields(T, [3])).
case("univ of a number with arguments fails", T =.. [3, a], fails).
case("univ builds a compound", T =.. [f, X, b], yields(T, [f(X, b)])).
case("univ of an atom", foo =.. L, yields(L, [[foo]])).
case("univ checks the given arguments", f(a, b) =.. [f, a, c], fails).
case("univ with 255 arguments builds a term",
     (length(As, 255), T =.. [f|As], functor(T, N, A)), yields(N/A, [f/255])).
case("length makes a list", length(L, 2), yields(L, [[_, _]])).
case("length of a negative fails", length(L, -1), fails).
case("length closes a partial list shortest first",
     (length([a|T], N), N >= 3, !), yields(T-N, [[_, _]-3])).
case("length of a partial list starts at one", (length([a|T], N), !), yields(T-N, [[]-1])).
case("length counts a proper list", length([a, b, c], N), yields(N, [3])).
% A list whose open tail is the count itself has no length: the call
% fails at once instead of trying ever longer lists.
case("length of a list that is its own count", length(L, L), fails).
case("length of a partial list ending in its count", length([a, b|N], N), fails).
case("length of a list holding its count as an element", length([N], N), yields(N, [1])).
case("the current choice point is an integer, the same until a choice point is pushed",
     ('$Vantrel: choice_point'(B1), '$Vantrel: choice_point'(B2), member(_, [a, b]),
      '$Vantrel: choice_point'(B3), !, integer(B1), B1 == B2, B3 \== B1),
     true).
case("is_list of a proper list", is_list([a, b]), true).
case("is_list of a partial list fails", is_list([a|_]), fails).
case("member in order", member(X, [a, b, c]), yields(X, [a, b, c])).
case("reverse", reverse([1, 2, 3], R), yields(R, [[3, 2, 1]])).
case("the terminal step", 'C'([a, b], X, S), yields(X-S, [a-[b]])).
case("slow_append splits", slow_append(X, Y, [a]), yields(X-Y, [[]-[a], [a]-[]])).
case("atom_chars of an atom", atom_chars(hi, L), yields(L, [[104, 105]])).
case("atom_chars makes an atom", atom_chars(X, [104, 105]), yields(X, [hi])).
case("atom_chars/3 with a tail", atom_chars(ab, L, [x]), yields(L, [[97, 98, x]])).
case("number_chars of a negative text", number_chars(N, "-12"), yields(N, [-12])).
case("number_chars of a float text", number_chars(N, "1.5e3"), yields(N, [1500.0])).
case("number_chars of a bad text fails", number_chars(N, "12x"), fails).
case("number_chars of a negative integer", number_chars(-12, L), yields(L, ["-12"])).
case("number_chars of zero", number_chars(0, L), yields(L, ["0"])).
case("number_chars of the most negative integer",
     number_chars(-2147483648, L), yields(L, ["-2147483648"])).
case("number_chars of a float", number_chars(1.5, L), yields(L, ["1.5E+00"])).
case("name makes an atom", name(X, "foo"), yields(X, [foo])).
case("name makes an integer", name(X, "12"), yields(X, [12])).
case("name of an atom", name(foo, L), yields(L, ["foo"])).
case("name of a number", name(42, L), yields(L, ["42"])).
case("subsumes_chk binds nothing", (subsumes_chk(f(X), f(a)), var(X)), true).
case("subsumes_chk of a more specific general fails", subsumes_chk(f(a), f(X)), fails).
case("subsumes_chk keeps variables apart", subsumes_chk(f(X, X), f(Y, Z)), fails).
case("subsumes_chk of a variant", subsumes_chk(f(X, Y), f(Z, W)), true).
case("subsumes_chk with shared variables", subsumes_chk(f(X, Y), f(Z, Z)), true).
case("subsumes_chk binding the specific's variable fails", subsumes_chk(g(a, X), g(Y, Y)), fails).
case("repeat succeeds again", (repeat, !), true).
% Cyclic lists: is_list/1 answers no; a list that only starts its cycle
% after some cells is no list either; long proper lists are still counted.
case("is_list of a cyclic list fails", (L = [a|L], is_list(L)), fails).
case("is_list of a list whose cycle starts late fails",
     (L = [1, 2, 3|T], T = [4, 5|T], is_list(L)), fails).
case("length of a cyclic list against a count fails", (L = [a, b|L], length(L, 4)), fails).
case("length counts a long proper list", (length(L, 100000), length(L, N)), yields(N, [100000])).
case("length of an improper list fails", length([a, b|c], N), fails).

% Univ and the lists of length/2 are made by the engine: list cells,
% shared variables, floats, and a list long enough to move to new heap
% blocks or collect while it is made.
case("univ of a list cell", [a|b] =.. L, yields(L, [['.', a, b]])).
case("univ builds a list cell", T =.. ['.', a, []], yields(T, [[a]])).
case("univ of a float", 1.5 =.. L, yields(L, [[1.5]])).
case("univ builds a float", T =.. [1.5], yields(T, [1.5])).
case("univ keeps the term's variables",
     (f(X, Y, X) =.. [F, A, B, C], A == X, B == Y, C == X), yields(F, [f])).
case("univ builds with the list's variables",
     (T =.. [g, X, Y, X], T = g(A, B, C), A == X, B == Y, C == X), true).
case("univ with another name fails", f(a) =.. [g, a], fails).
case("univ with another arity fails", f(a) =.. [f, a, b], fails).
case("univ of 255 arguments both ways",
     (length(As, 255), T =.. [f|As], T =.. L, L == [f|As]), true).
case("length makes an empty list", length(L, 0), yields(L, [[]])).
case("length makes a long list and counts it",
     (length(L, 300000), length(L, N), L = [X|_]), yields(N, [300000])).
case("length of a proper list against its count", length([a, b], 2), true).
case("length of a proper list against another count", length([a, b], 3), fails).
case("length of an improper list against a count", length([a|b], 1), fails).
case("length closes a partial list to a given count", length([a|T], 3), yields(T, [[_, _]])).
case("length of a partial list longer than the count fails", length([a, b|_], 1), fails).
case("length of a long proper list against its count",
     (length(L, 200000), length(L, 200000)), true).
