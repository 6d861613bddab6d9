% sorting.pl: compare/3 and the list sorts of module system.
%
% sort/2, msort/2 and keysort/2 sort in the engine (the stub sort_list/4:
% one call counts and checks the list and makes the sorted list with a
% stable merge sort on the standard order); a list it does not take is
% walked here to find the error. sort/3 calls its order predicate, so it
% stays a top-down merge sort over a counted list: the list is counted
% first (which also finds a partial or improper list), then the worker
% sorts the first N elements and hands back the rest of the list, dropping
% the elements its order calls equal while merging.
%
% Relies on raise_exception/1, raise_cyclic_term/2, the stubs list_shape/3
% and sort_list/4, and on '$Vantrel: call'/1 for the order predicate of
% sort/3.

% compare(?Order, +X, +Y): Order is <, = or > by the standard order.
% A bound Order that does not match fails.
compare(Order, X, Y) :-
    (   X @< Y
    ->  Order0 = (<)
    ;   X == Y
    ->  Order0 = (=)
    ;   Order0 = (>)
    ),
    Order = Order0.

% sort(+L, ?S): L in standard order without identical elements.
sort(L, S) :-
    (   sort_list(L, 0, S0, 0)
    ->  S = S0
    ;   sort_list_error(L, sort, sort(L, S))
    ).

% msort(+L, ?S): L in standard order, duplicates kept, stable.
msort(L, S) :-
    (   sort_list(L, 1, S0, 0)
    ->  S = S0
    ;   sort_list_error(L, msort, msort(L, S))
    ).

% keysort(+L, ?S): a list of Key-Value pairs sorted by key, stable.
keysort(L, S) :-
    (   sort_list(L, 2, S0, 0)
    ->  S = S0
    ;   sort_list_error(L, keysort, keysort(L, S))
    ).

% sort(+M:Name, +L, ?S): L sorted by the order predicate M:Name, which
% binds its third argument to a negative integer, 0 or a positive one;
% elements it calls equal are dropped (the earlier one stays).
sort(P, L, S) :-
    (   proper_length(L, 0, N)
    ->  (   N =< 1
        ->  S = L
        ;   sort(P, N, L, S0, _),
            S = S0
        )
    ;   sort_list_error(L, sort3, sort(P, L, S))
    ).

% proper_length(+L, +N0, -N): L is a proper list of N - N0 elements
% (counted by the engine, which also ends on a cyclic list).
proper_length(L, N0, N) :-
    list_shape(L, Count, 0),
    N is N0 + Count.

% sort_list_error(+L, +Name, +Goal): raises the error of a list that
% could not be counted. sort/3 holds its list in argument 2.
sort_list_error(L, Name, Goal) :-
    (   Name == sort3
    ->  ArgNo = 2
    ;   ArgNo = 1
    ),
    (   list_shape(L, _, 3)
    ->  raise_cyclic_term(Goal, ArgNo)
    ;   list_error_walk(L, Name, Goal, ArgNo)
    ).

list_error_walk(L, _, Goal, ArgNo) :-
    var(L),
    !,
    raise_exception(instantiation_error(Goal, ArgNo)).
list_error_walk([], _, _, _) :-
    !.
list_error_walk([E|T], Name, Goal, ArgNo) :-
    !,
    (   Name == keysort
    ->  pair_element_check(E, Goal, ArgNo)
    ;   true
    ),
    list_error_walk(T, Name, Goal, ArgNo).
list_error_walk(Tail, _, Goal, ArgNo) :-
    raise_exception(type_error(Goal, ArgNo, list, Tail)).

pair_element_check(E, Goal, ArgNo) :-
    var(E),
    !,
    raise_exception(instantiation_error(Goal, ArgNo)).
pair_element_check(_-_, _, _) :-
    !.
pair_element_check(E, Goal, ArgNo) :-
    raise_exception(domain_error(Goal, ArgNo, pair, E, 0)).

% sort(+P, +N, +L, -S, -Rest): the first N (>= 1) elements of L sorted by
% the order predicate P into S, without the elements it calls equal; Rest
% is the rest of L.
sort(P, N, L, S, Rest) :-
    N > 2,
    !,
    N1 is N >> 1,
    N2 is N - N1,
    sort(P, N1, L, S1, R1),
    sort(P, N2, R1, S2, Rest),
    merge_unique_by(P, S1, S2, S).
sort(P, 2, [A, B|Rest], S, Rest) :-
    !,
    compare(P, A, B, O),
    (   O < 0
    ->  S = [A, B]
    ;   O > 0
    ->  S = [B, A]
    ;   S = [A]
    ).
sort(_, 1, [A|Rest], [A], Rest).

merge_unique_by(_, [], S2, S2) :-
    !.
merge_unique_by(_, S1, [], S1) :-
    !.
merge_unique_by(P, [H1|T1], [H2|T2], S) :-
    compare(P, H2, H1, O),
    (   O < 0
    ->  S = [H2|S0],
        merge_unique_by(P, [H1|T1], T2, S0)
    ;   O =:= 0
    ->  merge_unique_by(P, [H1|T1], T2, S)
    ;   S = [H1|S0],
        merge_unique_by(P, T1, [H2|T2], S0)
    ).

% compare(+M:Name, +X, +Y, -O): calls Name(X, Y, O) in module M.
compare(M:Name, X, Y, O) :-
    G =.. [Name, X, Y, O],
    '$Vantrel: call'(M:G).
