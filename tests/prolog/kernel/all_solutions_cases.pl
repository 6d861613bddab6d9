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
% The free variables of bagof/3 and setof/3 are found by walking the
% template and the goal: a cyclic one is refused before the goal runs.
case("bagof with a cyclic goal",
     (X = f(X), bagof(Y, member(Y-X, [1-X]), L)),
     raises(representation_error(bagof(Y, _, L), 2, 'cyclic term'))).
case("setof with a cyclic template",
     (X = f(X), setof(X-Y, member(Y, [1]), L)),
     raises(representation_error(setof(_, member(Y, [1]), L), 1, 'cyclic term'))).

% The solutions wait in the engine's store, outside the stacks, and are
% made again on the heap when the call collects them: the sharing of
% variables within a solution, boxed numbers, atoms that only the store
% holds while the atom collector runs, and collections long enough to move
% to new heap blocks or collect.
case("findall keeps the sharing of variables within a solution",
     (findall(f(X, X, Y, Z), member(Y, [a]), [f(A, B, C, D)]), A == B, A \== D),
     yields(C, [a])).
case("findall of a variable alone", (findall(X, member(_, [1, 2]), [A, B]), A \== B), true).
case("findall of boxed numbers",
     findall(X, member(X, [1000000000, -1000000000, 2.5]), L),
     yields(L, [[1000000000, -1000000000, 2.5]])).
case("atoms made by the goal outlive a collection of atoms in the store",
     (findall(A, (member(X, [1, 2]), made_atom(X, A), garbage_collect_atoms), L),
      made_atom(5, _), made_atom(6, _), atom_codes_list(L, Cs)),
     yields(Cs, [["xyz_b", "xyz_c"]])).
case("findall of 200,000 solutions",
     (findall(X-Y, upto_solution(200000, X), L), length(L, N), L = [F|_], last_solution(L, La)),
     yields(N-F-La, [200000-(200000-_)-(1-_)])).
case("findall of long solutions",
     (findall(L, (member(_, [1, 2, 3, 4, 5, 6, 7, 8]), length(L, 40000)), Ls),
      length(Ls, N), Ls = [F|_], length(F, K)),
     yields(N-K, [8-40000])).
case("an inner findall's exception leaves the outer solutions",
     findall(X-Y, (member(X, [1, 2]),
                   on_exception(_, findall(Z, (member(Z, [a, b]), Z == b, throw_it), _), Y = caught)),
             L),
     yields(L, [[1-caught, 2-caught]])).

% made_atom(+I, -A): the atom xyz_ followed by the I-th letter after a, made
% at run time.
made_atom(I, A) :-
    C is 97 + I,
    atom_chars(A, [120, 121, 122, 95, C]).

% atom_codes_list(+Atoms, -Codes): the codes of each atom (the expected
% atoms are not written as atoms, which would keep them alive).
atom_codes_list([], []).
atom_codes_list([A|As], [C|Cs]) :-
    atom_chars(A, C),
    atom_codes_list(As, Cs).

% upto_solution(+N, -X): X from N down to 1, one solution each.
upto_solution(N, N).
upto_solution(N, X) :-
    N > 1,
    M is N - 1,
    upto_solution(M, X).

last_solution([X], X) :-
    !.
last_solution([_|T], X) :-
    last_solution(T, X).

throw_it :-
    raise_exception(inner).
