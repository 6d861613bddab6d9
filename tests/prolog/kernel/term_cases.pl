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
