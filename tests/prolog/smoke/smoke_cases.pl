% Goal table: the pipeline and the driver on a small fixture program
% (smoke_program.pl). Exception rows need the kernel's error handling and
% live in the kernel's tables.

case("a fact binds its argument, all answers in order",
     parent(tom, X), yields(X, [bob, liz])).
case("a rule joins two goals", grandparent(tom, W), yields(W, [ann, pat])).
case("a goal without answers fails", parent(ann, _), fails).
case("a ground goal succeeds", parent(tom, bob), true).
case("append splits a list", app(X, Y, [a]), yields(X-Y, [[]-[a], [a]-[]])).
case("an answer keeps its variables shared", app([A], [A], L), yields(L, [[B, B]])).
case("an answer with a fresh variable", app(X, [b], Y), true).
case("naive reverse", (upto(30, L), nrev(L, R), R = [F|_]), yields(F, [30])).
case("a deep term is built and measured", (deep(10000, T), depth(T, N)), yields(N, [10000])).
case("20000 returns each binding a variable below a choice point", (deep(20000, T), depth(T, N)), yields(N, [20000])).
case("a deep answer compares as a variant", deep(3, T), yields(T, [s(s(s(z)))])).
case("a long list answer", upto(5, L), yields(L, [[1, 2, 3, 4, 5]])).
case("numbers of every size", number_of_kind(K, N), yields(K-N,
     [small-42, negative-(-7), large-1234567890, float-2.5])).
case("atoms that need quotes", odd_atom(A), yields(A, ['hello world', [], 'A', 'it''s'])).
case("a cut commits to the first answer", (parent(tom, X), !), yields(X, [bob])).
case("if-then-else takes one branch", classify(-3, K), yields(K, [negative])).
case("a disjunction gives both branches", (X = 1 ; X = 2), yields(X, [1, 2])).
case("a disjunction over head arguments after the caller moved on",
     (pick(K, V), atom(K)), yields(K-V, [a-1, b-2, c-3])).
case("negation of a goal without answers", \+ parent(ann, _), true).
case("negation of a goal with answers fails", \+ parent(tom, _), fails).
case("a dynamic procedure without clauses fails", counter(_), fails).
case("named system words are linked at their offsets", pseudo_distance(D), yields(D, [-8])).
case("a code list", X = "ab", yields(X, [[97, 98]])).
case("a compound with variables", X = f(Y, g(Y, _)), yields(X, [f(A, g(A, _))])).
