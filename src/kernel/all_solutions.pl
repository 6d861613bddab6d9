% all_solutions.pl: findall/3, bagof/3 and setof/3.
%
% The solutions of the goal are kept outside the stacks, as clauses of the
% hidden dynamic procedure 'Setof'/1 used as a stack (newest first), so
% that backtracking into the goal loses none of them and nested calls share
% the one store. Each call pushes the marker 'Setof'([]) before its goal
% runs, then one clause per solution: 'Setof'({}(T)) for findall/3 and for
% bagof/3 without free variables, 'Setof'(W-T) (witness and template) for
% bagof/3 with free variables. Pushing does not advance the generation; the
% generation advances once after the goal's last solution (and once before
% discarding after an exception) so that the pushed clauses become visible
% to the collection, which pops everything down to and including its own
% marker.
%
% Relies on clause_store.pl (records and procedure words), the stubs
% erase_dynamic_clause/2, relink_dynamic_clause/4, block_events/1 and
% unblock_events/1, the instruction apply_singleton/2, on
% '$Vantrel: call'/1, strip_module/4 and must_be_callable/3, and on
% term_variable_list/3 and occurs_in_list/2 (term_builtins.pl), keysort/2
% and sort/2.

% findall(+T, :G, ?L): the copies of T, one per solution of G, in order.
findall(T, G, L) :-
    strip_module(G, user, _, G0),
    must_be_callable(G0, 2, findall(T, G0, L)),
    save_solutions('{}'(T), G, findall(T, G0, L), 1),
    collect_solutions([], L0),
    L = L0.

% bagof(+T, :G, ?L): findall/3 for each binding of G's free variables;
% fails when G has no solution.
bagof(T, G, L) :-
    strip_module(G, user, _, G0),
    must_be_callable(G0, 2, bagof(T, G0, L)),
    term_variable_list(T, [], Bound),
    free_variables(G, Bound, [], Free),
    bagof(Free, T, G, L).

% setof(+T, :G, ?L): bagof/3, each list sorted without duplicates.
setof(T, G, L) :-
    strip_module(G, user, _, G0),
    must_be_callable(G0, 2, setof(T, G0, L)),
    term_variable_list(T, [], Bound),
    free_variables(G, Bound, [], Free),
    bagof(Free, T, G, L0),
    sort(L0, L).

% bagof(+Free, +T, :G, ?L): the worker given the free variables.
bagof([], T, G, L) :-
    !,
    save_solutions('{}'(T), G, bagof(T, G, L), 1),
    collect_solutions([], L0),
    L0 = [_|_],
    L = L0.
bagof(Free, T, G, L) :-
    make_witness(Free, W, bagof(T, G, L)),
    save_solutions(W-T, G, bagof(T, G, L), 0),
    collect_pairs(W, [], Pairs),
    Pairs = [_|_],
    keysort(Pairs, Sorted),
    pick_group(Sorted, W, L).

% save_solutions(+Template, :G, +Goal, +ArgNo): pushes the marker, then a
% copy of Template for each solution of G. A solution without a copy (a
% cyclic one) is refused as the error of Goal at ArgNo, the argument that
% gives the copied term (0 when the copy also holds free variables of G).
save_solutions(Template, G, Goal, ArgNo) :-
    push_solution('Setof'([])),
    on_exception(E, save_each(Template, G), discard_solutions(E, Goal, ArgNo)).
save_solutions(_, _, _, _) :-
    advance_generation.

save_each(Template, G) :-
    '$Vantrel: call'(G),
    push_solution('Setof'(Template)),
    fail.

% discard_solutions(+E, +Goal, +ArgNo): after an exception in the goal,
% the store loses everything above and including this call's marker; E is
% raised again (a refused copy as the error of Goal at ArgNo).
discard_solutions(E, Goal, ArgNo) :-
    advance_generation,
    discard_to_marker,
    (   raise_unstorable(E, Goal, ArgNo)
    ;   raise_exception(E)
    ).

discard_to_marker :-
    front_solution(X, C),
    pop_solution(C),
    (   X == []
    ->  true
    ;   discard_to_marker
    ).

% push_solution(+Term): Term as the new front clause of the store.
push_solution(Term) :-
    setof_procedure(P),
    new_dynamic_clause((Term :- true), -1, C),
    push_solution_clause(C, P).

% push_solution_clause(+Clause, +PredRef): links Clause at the front,
% outside any index (the store is a stack, never searched by key), without
% advancing the generation.
push_solution_clause(C, P) :-
    block_events(1),
    procedure_clause_code(P, First),
    (   First =:= integer_at(no_clauses_code)
    ->  relink_dynamic_clause(0, 0, P, C)
    ;   relink_dynamic_clause(1, First, P, C)
    ),
    unblock_events(1).

% front_solution(-X, -Clause): the argument of the newest clause of the
% store, whatever its stamps say (they were all born in generations the
% collection has passed).
front_solution(X, C) :-
    setof_procedure(P),
    procedure_clause_code(P, First),
    First =\= integer_at(no_clauses_code),
    C = First,
    apply_singleton(('Setof'(X) :- _), C).

% pop_solution(+C): gives the front clause's block back; the next clause
% becomes the front. The engine's removal of a chain element reads the
% element's links before it frees the block (a freed block may already
% hold the heap's own links) and keeps the chain opcodes right for the
% clauses that remain.
pop_solution(C) :-
    block_events(1),
    erase_dynamic_clause(C, 0),
    unblock_events(1).

setof_procedure(P) :-
    P is address_at(setof_procedure).

% collect_solutions(+Acc, -L): pops the {}(T) solutions down to the
% marker; the newest comes first, so prepending restores solution order.
collect_solutions(Acc, L) :-
    front_solution(X, C),
    pop_solution(C),
    collect_solution(X, Acc, L).

collect_solution([], L, L) :-
    !.
collect_solution('{}'(T), Acc, L) :-
    collect_solutions([T|Acc], L).

% collect_pairs(+W, +Acc, -Pairs): as collect_solutions/2 for W1-T1
% solutions; the arguments of W1 that the solution left unbound become the
% caller's own variables of W.
collect_pairs(W, Acc, Pairs) :-
    front_solution(X, C),
    pop_solution(C),
    collect_pair(X, W, Acc, Pairs).

collect_pair([], _, Pairs, Pairs) :-
    !.
collect_pair(W1-T1, W, Acc, Pairs) :-
    share_unbound_witness(W1, W),
    collect_pairs(W, [W1-T1|Acc], Pairs).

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
    front_solution(_, C),
    !,
    pop_solution(C),
    abort_chain_cleanup.
abort_chain_cleanup.

% The store: a dynamic procedure of the operator store module, without
% clauses at start.
:- module(opstream_data, []).
:- dynamic 'Setof'/1.
