% all_solutions.pl: findall/3, bagof/3 and setof/3.
%
% The solutions of the goal are kept outside the stacks, in the engine's
% solution store (a stack in host memory, engine/machine/solution_store.cc),
% so that backtracking into the goal loses none of them and nested calls
% share the one store. Each call pushes a marker before its goal runs
% (solution_mark/0), then one entry per solution (solution_push/2): the
% template for findall/3 and for bagof/3 without free variables, W-T
% (witness and template) for bagof/3 with free variables. Each solution is
% stored in one walk and made again on the heap in one walk: the collection
% (solutions_collect/1) gives the list of the entries above the newest
% marker in solution order and pops them and the marker; after an exception
% the store drops them (solutions_discard/0), and an abort empties it
% (solutions_clear/0).
%
% Relies on clause_store.pl (raise_unstorable/3, raise_cyclic_term/2), the
% stubs solution_mark/0, solution_push/2, solutions_collect/1,
% solutions_discard/0, solutions_clear/0 and term_has_cycle/2, on
% '$Vantrel: call'/1, strip_module/4 and must_be_callable/3, and on
% term_variable_list/3 and occurs_in_list/2 (term_builtins.pl), keysort/2
% and sort/2.

% findall(+T, :G, ?L): the copies of T, one per solution of G, in order.
findall(T, G, L) :-
    strip_module(G, user, _, G0),
    must_be_callable(G0, 2, findall(T, G0, L)),
    save_solutions(T, G, findall(T, G0, L), 1),
    solutions_collect(L0),
    L = L0.

% bagof(+T, :G, ?L): findall/3 for each binding of G's free variables;
% fails when G has no solution.
bagof(T, G, L) :-
    strip_module(G, user, _, G0),
    must_be_callable(G0, 2, bagof(T, G0, L)),
    walkable_arguments(T, G0, bagof(T, G0, L)),
    term_variable_list(T, [], Bound),
    free_variables(G, Bound, [], Free),
    bagof(Free, T, G, L).

% setof(+T, :G, ?L): bagof/3, each list sorted without duplicates.
setof(T, G, L) :-
    strip_module(G, user, _, G0),
    must_be_callable(G0, 2, setof(T, G0, L)),
    walkable_arguments(T, G0, setof(T, G0, L)),
    term_variable_list(T, [], Bound),
    free_variables(G, Bound, [], Free),
    bagof(Free, T, G, L0),
    sort(L0, L).

% walkable_arguments(+T, +G, +Goal): the template and the goal of bagof/3
% or setof/3 (Goal) are not cyclic; their variables are found by walking
% them, which would never end on a cyclic term.
walkable_arguments(T, G, Goal) :-
    (   compound(T),
        term_has_cycle(T, 1)
    ->  raise_cyclic_term(Goal, 1)
    ;   compound(G),
        term_has_cycle(G, 1)
    ->  raise_cyclic_term(Goal, 2)
    ;   true
    ).

% bagof(+Free, +T, :G, ?L): the worker given the free variables.
bagof([], T, G, L) :-
    !,
    save_solutions(T, G, bagof(T, G, L), 1),
    solutions_collect(L0),
    L0 = [_|_],
    L = L0.
bagof(Free, T, G, L) :-
    make_witness(Free, W, bagof(T, G, L)),
    save_solutions(W-T, G, bagof(T, G, L), 0),
    solutions_collect(Pairs),
    Pairs = [_|_],
    share_unbound_witnesses(Pairs, W),
    keysort(Pairs, Sorted),
    pick_group(Sorted, W, L).

% save_solutions(+Template, :G, +Goal, +ArgNo): pushes the marker, then a
% copy of Template for each solution of G. A solution without a copy (a
% cyclic one) is refused as the error of Goal at ArgNo, the argument that
% gives the copied term (0 when the copy also holds free variables of G).
save_solutions(Template, G, Goal, ArgNo) :-
    solution_mark,
    on_exception(E, save_each(Template, G), discard_solutions(E, Goal, ArgNo)).
save_solutions(_, _, _, _).

save_each(Template, G) :-
    '$Vantrel: call'(G),
    push_solution(Template),
    fail.

% push_solution(+Term): Term as the newest entry of the store; a term the
% store cannot hold raises the engine's error of a term without a copy.
push_solution(Term) :-
    solution_push(Term, Outcome),
    (   Outcome =:= 0
    ->  true
    ;   Outcome =:= 1
    ->  raise_exception(representation_error(0, 0, 'cyclic term'))
    ;   raise_exception(representation_error(0, 0, 'term too large'))
    ).

% discard_solutions(+E, +Goal, +ArgNo): after an exception in the goal,
% the store loses everything above and including this call's marker; E is
% raised again (a refused copy as the error of Goal at ArgNo).
discard_solutions(E, Goal, ArgNo) :-
    solutions_discard,
    (   raise_unstorable(E, Goal, ArgNo)
    ;   raise_exception(E)
    ).

% share_unbound_witnesses(+Pairs, +W): in each W1-T1 of Pairs, the
% arguments of W1 that the solution left unbound become the caller's own
% variables of W.
share_unbound_witnesses([], _).
share_unbound_witnesses([W1-_|Pairs], W) :-
    share_unbound_witness(W1, W),
    share_unbound_witnesses(Pairs, W).

% share_unbound_witness(+W1, +W): binds each unbound argument of W1 to
% the corresponding variable of W (part by part for a two-level witness).
share_unbound_witness(W1, W) :-
    functor(W, F, N),
    (   F == '*'
    ->  share_parts(N, W1, W)
    ;   share_args(N, W1, W)
    ).

share_parts(0, _, _) :-
    !.
share_parts(I, W1, W) :-
    arg(I, W1, P1),
    arg(I, W, P),
    functor(P, _, N),
    share_args(N, P1, P),
    J is I - 1,
    share_parts(J, W1, W).

share_args(0, _, _) :-
    !.
share_args(I, W1, W) :-
    arg(I, W1, A1),
    (   var(A1)
    ->  arg(I, W, A1)
    ;   true
    ),
    J is I - 1,
    share_args(J, W1, W).

% pick_group(+Sorted, ?W, ?L): for each group of pairs with identical
% witnesses, W unified with the witness and L with the templates; the last
% group leaves no choice point.
pick_group([W1-T1|Pairs], W, L) :-
    same_witness(Pairs, W1, Ts, Rest),
    (   Rest == []
    ->  W = W1,
        L = [T1|Ts]
    ;   (   W = W1,
            L = [T1|Ts]
        ;   pick_group(Rest, W, L)
        )
    ).

same_witness([W2-T2|Pairs], W1, [T2|Ts], Rest) :-
    W2 == W1,
    !,
    same_witness(Pairs, W1, Ts, Rest).
same_witness(Rest, _, [], Rest).

% make_witness(+Free, -W, +Goal): the witness term of the free variables.
make_witness(Free, W, Goal) :-
    proper_length(Free, 0, N),
    (   N =< 250
    ->  W =.. ['.'|Free]
    ;   N =< 62500
    ->  K is (N + 249) // 250,
        witness_parts(Free, Parts),
        length(Parts, K),
        W =.. ['*'|Parts]
    ;   raise_exception(resource_error(Goal, 'too many free variables'(62500), 0))
    ).

witness_parts([], []) :-
    !.
witness_parts(Vs, [P|Ps]) :-
    take_up_to(250, Vs, Part, Rest),
    P =.. ['.'|Part],
    witness_parts(Rest, Ps).

take_up_to(0, Vs, [], Vs) :-
    !.
take_up_to(_, [], [], []) :-
    !.
take_up_to(N, [V|Vs], [V|Part], Rest) :-
    M is N - 1,
    take_up_to(M, Vs, Part, Rest).

% free_variables(+G, +Bound, +Free0, -Free): the unbound variables of G
% that occur neither in Bound nor already in Free0, prepended to Free0.
free_variables(G, Bound, Free0, Free) :-
    var(G),
    !,
    (   occurs_in_list(G, Bound)
    ->  Free = Free0
    ;   occurs_in_list(G, Free0)
    ->  Free = Free0
    ;   Free = [G|Free0]
    ).
free_variables(G, Bound, Free0, Free) :-
    free_variable_scope(G, Bound, Free0, Free),
    !.
free_variables(G, Bound, Free0, Free) :-
    compound(G),
    !,
    functor(G, _, N),
    free_variables_args(N, G, Bound, Free0, Free).
free_variables(_, _, Free, Free).

free_variables_args(0, _, _, Free, Free) :-
    !.
free_variables_args(I, G, Bound, Free0, Free) :-
    arg(I, G, A),
    free_variables(A, Bound, Free0, Free1),
    J is I - 1,
    free_variables_args(J, G, Bound, Free1, Free).

% free_variable_scope(+G, +Bound, +Free0, -Free): the special forms.
free_variable_scope(\+ _, _, Free, Free).
free_variable_scope(not(_), _, Free, Free).
free_variable_scope(V^X, Bound, Free0, Free) :-
    term_variable_list(V, Bound, Bound1),
    free_variables(X, Bound1, Free0, Free).
free_variable_scope(findall(_, _, R), Bound, Free0, Free) :-
    free_variables(R, Bound, Free0, Free).
free_variable_scope(setof(T, G, S), Bound, Free0, Free) :-
    term_variable_list(T, Bound, Bound1),
    free_variables(G-S, Bound1, Free0, Free).
free_variable_scope(bagof(T, G, S), Bound, Free0, Free) :-
    term_variable_list(T, Bound, Bound1),
    free_variables(G-S, Bound1, Free0, Free).

% abort_chain_cleanup: empties the store (after an abort).
abort_chain_cleanup :-
    solutions_clear.

% 'Setof'/1: a dynamic procedure of the operator store module, without
% clauses, that the engine and the linker find by name (the system word
% setof_procedure); the solutions are no longer kept in it.
:- module(opstream_data, []).
:- dynamic 'Setof'/1.
