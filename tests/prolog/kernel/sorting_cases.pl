% Goal table: compare/3 and the list sorts.
%   case(Title, Goal, Expected): see the goal-table driver.

case("compare less", compare(O, 1, 2), yields(O, [<])).
case("compare equal", compare(O, f(a), f(a)), yields(O, [=])).
case("compare greater", compare(O, b, a), yields(O, [>])).
case("compare with a wrong bound order fails", compare(foo, 1, 2), fails).
case("compare with a mismatching order fails", compare(>, 1, 2), fails).
case("sort drops duplicates", sort([b, a, c, a], S), yields(S, [[a, b, c]])).
case("msort keeps duplicates", msort([b, a, c, a], S), yields(S, [[a, a, b, c]])).
case("keysort is stable", keysort([b-1, a-2, b-0], S), yields(S, [[a-2, b-1, b-0]])).
case("sort of the empty list", sort([], S), yields(S, [[]])).
case("sort of one element", sort([x], S), yields(S, [[x]])).
case("sort of variables keeps each once",
     (sort([X, Y, X], S), S = [A, B], A \== B),
     true).
case("sort in standard order of types",
     sort([b, 1, f(x), a, Z, 0], S),
     yields(S, [[Z, 0, 1, a, b, f(x)]])).
case("sort of a longer list", sort([5, 3, 9, 1, 3, 7, 2, 8, 6, 4, 0], S),
     yields(S, [[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]])).
case("msort of a longer list is stable by identity",
     msort([c, a, b, a, c, b], S), yields(S, [[a, a, b, b, c, c]])).
case("keysort of many equal keys keeps their order",
     keysort([k-3, j-1, k-1, k-2, j-0], S), yields(S, [[j-1, j-0, k-3, k-1, k-2]])).
case("sort does not check the result", sort([b, a], foo), fails).
