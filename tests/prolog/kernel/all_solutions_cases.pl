% Goal table: findall/3, bagof/3 and setof/3 over the solution store.

case("findall in solution order", findall(X, member(X, [c, a, b, a]), L), yields(L, [[c, a, b, a]])).
case("findall of nothing", findall(X, fail, L), yields(L, [[]])).
case("findall copies the template", findall(f(X, Y), member(X, [1, 2]), L),
     yields(L, [[f(1, _), f(2, _)]])).
case("bagof of nothing fails", bagof(X, fail, L), fails).
case("setof of nothing fails", setof(X, fail, L), fails).
case("bagof groups by the free variable",
     bagof(X, member(X-Y, [1-a, 2-b, 3-a]), L), yields(Y-L, [a-[1, 3], b-[2]])).
case("bagof with ^ gives one group",
     bagof(X, Y^member(X-Y, [1-a, 2-b, 3-a]), L), yields(L, [[1, 2, 3]])).
case("setof sorts each group",
     setof(X, member(X-Y, [3-a, 1-a, 2-b, 1-a]), L), yields(Y-L, [a-[1, 3], b-[2]])).
case("bagof shares a free variable left unbound",
     bagof(X, member(X-Y, [1-_, 2-_]), L), yields(L-Y, [[1, 2]-_])).
case("nested findall returns only its own solutions",
     findall(X-L2, (member(X, [1, 2]), findall(Y, member(Y, [a, b]), L2)), L),
     yields(L, [[1-[a, b], 2-[a, b]]])).
case("findall inside bagof",
     bagof(K-L2, (member(K, [p, q]), findall(V, member(V, [K, K]), L2)), L),
     yields(L, [[p-[p, p], q-[q, q]]])).
case("an exception inside findall passes unchanged",
     findall(X, (member(X, [1, 2]), X > a), L),
     raises(type_error(1 > a, 2, number, a))).
case("the store is empty after an exception in findall",
     (   on_exception(_, findall(X, (member(X, [1, 2]), X > a), _), true),
         findall(Y, member(Y, [p, q]), L)
     ),
     yields(L, [[p, q]])).
case("an exception inside a nested findall leaves the outer solutions",
     findall(X, (member(X, [1, 2, 3]),
                 on_exception(_, findall(Z, (Z = X, Z > a), _), true)), L),
     yields(L, [[1, 2, 3]])).
% A cyclic solution has no copy: the collecting built-in refuses it with its
% own goal (the bindings of the goal are undone by then) and the argument of
% the copied term, and the store is left empty.
case("findall of a cyclic solution",
     findall(X, X = f(X), L), raises(representation_error(findall(X, X = f(X), L), 1, 'cyclic term'))).
case("findall of a cyclic solution after acyclic ones",
     findall(X, member(X-X, [a-a, f(X)-X]), L),
     raises(representation_error(findall(X, member(X-X, [a-a, f(X)-X]), L), 1, 'cyclic term'))).
case("bagof of a cyclic solution",
     bagof(X, X = f(X), L), raises(representation_error(bagof(X, user:(X = f(X)), L), 1, 'cyclic term'))).
case("setof of a cyclic free variable",
     setof(X, (X = a, Y = f(Y)), L),
     raises(representation_error(bagof(X, user:(X = a, Y = f(Y)), L), 0, 'cyclic term'))).
case("the store is empty after a cyclic solution",
     (   on_exception(_, findall(X, (member(X, [a, b]) ; X = f(X)), _), true),
         findall(Y, member(Y, [p, q]), L)
     ),
     yields(L, [[p, q]])).
case("findall with an unbound goal", findall(X, G, L), raises(instantiation_error(findall(X, G, L), 2))).
case("findall with a non-callable goal", findall(X, 3, L), raises(type_error(findall(X, 3, L), 2, callable, 3))).
case("bagof with a non-callable goal", bagof(X, 3, L), raises(type_error(bagof(X, 3, L), 2, callable, 3))).
case("setof with an unbound goal", setof(X, G, L), raises(instantiation_error(setof(X, G, L), 2))).
case("bagof backtracks over the groups in witness order",
     bagof(N, member(K-N, [b-1, a-2, b-3, c-4, a-5]), L), yields(K-L, [a-[2, 5], b-[1, 3], c-[4]])).
