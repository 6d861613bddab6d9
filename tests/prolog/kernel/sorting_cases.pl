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

% The sorts are made by the engine: the standard order across types, the
% identity of variables, stability, and lists long enough that making the
% result moves to new heap blocks or collects.
case("an integer sorts before an equal float",
     msort([2.0, 1, 2, 1.0, 0.5, 1], S), yields(S, [[0.5, 1, 1, 1.0, 2, 2.0]])).
case("sort keeps an integer and an equal float apart",
     sort([1.0, 1, 1.0, 1], S), yields(S, [[1, 1.0]])).
case("sort drops identical compound terms only",
     sort([f(b), f(a), g(a), f(b), f(a, b), f(a)], S), yields(S, [[f(a), f(b), g(a), f(a, b)]])).
case("msort keeps a variable's occurrences next to each other",
     (msort([X, Y, X, a], S), S = [A, B, C, a], (A == B ; B == C), A \== C),
     true).
case("keysort keys of every type, and values that are variables",
     (keysort([f(a)-1, 2-X, a-3, K-4, 2-Y, 1.5-5], S),
      S == [K-4, 1.5-5, 2-X, 2-Y, a-3, f(a)-1]),
     true).
case("the sorts leave their input list as it was",
     (L = [c, a, b, a], sort(L, _), msort(L, _), L == [c, a, b, a]), true).
case("sort with a partly bound result",
     sort([c, a, b], [X|T]), yields(X-T, [a-[b, c]])).
case("a proper list holding a cyclic term is sorted",
     (X = f(X), msort([X, a, 1], S), S = [N, A, C], C == X), yields(N-A, [1-a])).
case("msort of a long descending list",
     (descending_list(200000, L), msort(L, S), S = [F|_], last_element(S, La), length(S, N)),
     yields(F-La-N, [1-200000-200000])).
case("keysort of a long list of equal keys keeps their order",
     (keyed_list(200000, L), keysort(L, S), S == L), true).
case("sort of a long list of few distinct elements",
     (descending_list(100000, L0), residues(L0, L), sort(L, S)), yields(S, [[0, 1, 2, 3, 4, 5, 6]])).

% descending_list(+N, -L): L is [N, N-1, ..., 1].
descending_list(0, L) :-
    !,
    L = [].
descending_list(N, [N|L]) :-
    M is N - 1,
    descending_list(M, L).

% keyed_list(+N, -L): N pairs k-I, I from N down to 1.
keyed_list(0, L) :-
    !,
    L = [].
keyed_list(N, [k-N|L]) :-
    M is N - 1,
    keyed_list(M, L).

% residues(+L, -R): each element of L modulo 7.
residues([], []).
residues([X|Xs], [R|Rs]) :-
    R is X mod 7,
    residues(Xs, Rs).

last_element([X], X) :-
    !.
last_element([_|T], X) :-
    last_element(T, X).
