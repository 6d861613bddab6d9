% sorting.pl: compare/3 and the list sorts of module system.
%
% The sorts are top-down merge sorts over a counted list: the list is
% counted first (which also finds a partial or improper list), then the
% worker sorts the first N elements and hands back the rest of the list.
% sort/2 and sort/3 drop duplicates while merging; msort/2 and keysort/2
% are stable. The standard order comes from the inline term comparisons
% (@< and ==, each the compare instruction and a test of its result).
%
% Relies on raise_exception/1 and on '$Vantrel: call'/1 for the order
% predicate of sort/3.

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
    (   proper_length(L, 0, N)
    ->  (   N =< 1
        ->  S = L
        ;   sort(N, L, S0, _),
            S = S0
        )
    ;   sort_list_error(L, sort, sort(L, S))
    ).

% msort(+L, ?S): L in standard order, duplicates kept, stable.
msort(L, S) :-
    (   proper_length(L, 0, N)
    ->  (   N =< 1
        ->  S = L
        ;   msort(N, L, S0, _),
            S = S0
        )
    ;   sort_list_error(L, msort, msort(L, S))
    ).

% keysort(+L, ?S): a list of Key-Value pairs sorted by key, stable.
keysort(L, S) :-
    (   pairs_length(L, 0, N)
    ->  (   N =< 1
        ->  S = L
        ;   keysort(N, L, S0, _),
            S = S0
        )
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

% proper_length(+L, +N0, -N): L is a proper list of N - N0 elements.
proper_length(L, N0, N) :-
    nonvar(L),
    proper_length_(L, N0, N).

proper_length_([], N, N).
proper_length_([_|T], N0, N) :-
    nonvar(T),
    N1 is N0 + 1,
    proper_length_(T, N1, N).

% pairs_length(+L, +N0, -N): as proper_length/3, every element a bound
% Key-Value pair.
pairs_length(L, N0, N) :-
    nonvar(L),
    pairs_length_(L, N0, N).

pairs_length_([], N, N).
pairs_length_([P|T], N0, N) :-
    nonvar(P),
    P = _-_,
    nonvar(T),
    N1 is N0 + 1,
    pairs_length_(T, N1, N).

% sort_list_error(+L, +Name, +Goal): raises the error of a list that
% could not be counted. sort/3 holds its list in argument 2.
sort_list_error(L, Name, Goal) :-
    (   Name == sort3
    ->  ArgNo = 2
    ;   ArgNo = 1
    ),
    list_error_walk(L, Name, Goal, ArgNo).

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

% sort(+N, +L, -S, -Rest): the first N (>= 1) elements of L sorted
% without duplicates into S; Rest is the rest of L.
sort(N, L, S, Rest) :-
    N > 2,
    !,
    N1 is N >> 1,
    N2 is N - N1,
    sort(N1, L, S1, R1),
    sort(N2, R1, S2, Rest),
    merge_unique(S1, S2, S).
sort(2, [A, B|Rest], S, Rest) :-
    !,
    (   A @< B
    ->  S = [A, B]
    ;   A == B
    ->  S = [A]
    ;   S = [B, A]
    ).
sort(1, [A|Rest], [A], Rest).

% merge_unique(+S1, +S2, -S): the merge of two sorted lists; an element
% of S2 identical to the head of S1 is dropped.
merge_unique([], S2, S2) :-
    !.
merge_unique(S1, [], S1) :-
    !.
merge_unique([H1|T1], [H2|T2], S) :-
    (   H2 @< H1
    ->  S = [H2|S0],
        merge_unique([H1|T1], T2, S0)
    ;   H2 == H1
    ->  merge_unique([H1|T1], T2, S)
    ;   S = [H1|S0],
        merge_unique(T1, [H2|T2], S0)
    ).

% msort(+N, +L, -S, -Rest): as sort/4, stable, duplicates kept.
msort(N, L, S, Rest) :-
    N > 2,
    !,
    N1 is N >> 1,
    N2 is N - N1,
    msort(N1, L, S1, R1),
    msort(N2, R1, S2, Rest),
    merge_stable(S1, S2, S).
msort(2, [A, B|Rest], S, Rest) :-
    !,
    (   B @< A
    ->  S = [B, A]
    ;   S = [A, B]
    ).
msort(1, [A|Rest], [A], Rest).

% merge_stable(+S1, +S2, -S): takes the head of S2 only when it is
% strictly before the head of S1.
merge_stable([], S2, S2) :-
    !.
merge_stable(S1, [], S1) :-
    !.
merge_stable([H1|T1], [H2|T2], S) :-
    (   H2 @< H1
    ->  S = [H2|S0],
        merge_stable([H1|T1], T2, S0)
    ;   S = [H1|S0],
        merge_stable(T1, [H2|T2], S0)
    ).

% keysort(+N, +L, -S, -Rest): as msort/4 comparing the keys only.
keysort(N, L, S, Rest) :-
    N > 2,
    !,
    N1 is N >> 1,
    N2 is N - N1,
    keysort(N1, L, S1, R1),
    keysort(N2, R1, S2, Rest),
    merge_keys(S1, S2, S).
keysort(2, [A, B|Rest], S, Rest) :-
    !,
    (   compare_keys(B, A)
    ->  S = [B, A]
    ;   S = [A, B]
    ).
keysort(1, [A|Rest], [A], Rest).

% compare_keys(+P1, +P2): the key of P1 is strictly before that of P2.
compare_keys(K1-_, K2-_) :-
    K1 @< K2.

merge_keys([], S2, S2) :-
    !.
merge_keys(S1, [], S1) :-
    !.
merge_keys([H1|T1], [H2|T2], S) :-
    (   compare_keys(H2, H1)
    ->  S = [H2|S0],
        merge_keys([H1|T1], T2, S0)
    ;   S = [H1|S0],
        merge_keys(T1, [H2|T2], S0)
    ).

% sort(+P, +N, +L, -S, -Rest): as sort/4 with the order predicate P.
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
