% reclaim.pl: killing dynamic clauses and reclaiming them later.
%
% A killed clause keeps its record until no choice point can still reach
% it. Killed clauses are gathered per procedure in a kill group, a 20-byte
% record of code-space heap: the procedure (+0), the list of killed-clause
% nodes, oldest kill first (+4; a node is 12 bytes: the clause, a spare
% word 0, the next node; the engine's atom collector reads the clauses
% there), the newest node (+8), the lowest generation a live choice point
% of the procedure holds (+12, written by the walk of the choice points) and the
% next pending group (+16). The procedure's spare word points at its group;
% the system word db_kill_groups heads the pending list, db_killed_count
% counts the killed clauses. The engine's kill of a retract or an erase
% (the database steps' kills) frees, in passes whose cost it keeps
% in proportion to the kills, every killed clause that no waiting call can
% see any more; the checks below reclaim what is left after a run of kills.
%
% Compiled code of abolished procedures waits on the dead-code list
% (db_dead_code: 12-byte nodes of code, procedure, next) until no live
% frame runs its procedure.
%
% Relies on clause_store.pl, and the stubs heap_alloc/2, heap_free/2,
% kill_dynamic_clause/5,
% kill_clause_checked/3, reclaim_pending_groups/1,
% flag_inuse_procedures/0, procedure_in_use/2, free_static_clauses/1,
% block_events/1, unblock_events/1, and on development/0 and the loader's
% reclaim_hook/1 and reclaim_done_hook/0.

% kill_clause(+C, +P, +Check): C dead for every call that starts from now
% on; Check is check when a reclamation may follow at once.
% The engine stamps the clause, links it into the group and advances the
% generation in one call; with check the same call frees, when its walk of
% the choice points is due, the killed clauses no waiting call can see,
% and answers 2 when reclaim_if_due/0 has work (dead compiled code waits,
% or the killed count reached its step), 1 otherwise, 0 when the clause
% was dead already.
kill_clause(C, P, check) :-
    !,
    kill_clause_checked(C, P, Killed),
    (   Killed =:= 2
    ->  reclaim_if_due
    ;   true
    ).
kill_clause(C, P, _) :-
    Count is db_killed_count,
    Groups is db_kill_groups,
    kill_dynamic_clause(C, P, Count, Groups, _).

% mark_clause_dead(+C, +P, +G): death := G, the clause joins P's group.
mark_clause_dead(C, P, G) :-
    set_clause_field(C, death, G),
    assign(integer_at(db_killed_count), integer_at(db_killed_count) + 1),
    kill_group(P, Group),
    heap_alloc(12, Node),
    assign(integer_at(Node), C),
    assign(integer_at(Node + 4), 0),
    assign(integer_at(Node + 8), 0),
    Newest is address_at(Group + 8),
    (   Newest =:= 0
    ->  assign(address_at(Group + 4), Node)
    ;   assign(address_at(Newest + 8), Node)
    ),
    assign(address_at(Group + 8), Node).

% kill_group(+P, -Group): P's group, made and put on the pending list
% when P has none.
kill_group(P, Group) :-
    Group0 is address_at(P + 12),
    (   Group0 =\= 0
    ->  Group = Group0
    ;   heap_alloc(20, Group),
        assign(address_at(Group), P),
        assign(integer_at(Group + 4), 0),
        assign(integer_at(Group + 8), 0),
        assign(integer_at(Group + 12), 2147483647),
        assign(address_at(Group + 16), address_at(db_kill_groups)),
        assign(address_at(db_kill_groups), Group),
        assign(address_at(P + 12), Group)
    ).

% kill_chain(+P, +First): every clause of P's chain from First dead; the
% chain, about to be detached from P, becomes a free chain (its last
% element's end link names its first element), so that freeing its
% clauses later never touches P's clause word again.
kill_chain(P, First) :-
    G is integer_at('V9000009'),
    kill_elements(First, First, P, G),
    clause_field(First, prev, Last),
    End is First + 3,
    set_clause_field(Last, next, End).

kill_elements(E, First, P, G) :-
    (   dyn_index_element(E)
    ->  dynindex_offset(first_clause, OFirst),
        dynclause_offset(chain_opcode, OChain),
        C0 is address_at(E + OFirst - OChain),
        kill_index_clauses(C0, E, P, G)
    ;   kill_alive(E, P, G)
    ),
    clause_field(E, next, Next),
    (   Next /\ 1 =:= 1
    ->  true
    ;   Next =:= First
    ->  true
    ;   kill_elements(Next, First, P, G)
    ).

kill_index_clauses(C, Index, P, G) :-
    (   C =:= Index + 1
    ->  true
    ;   kill_alive(C, P, G),
        clause_field(C, next, Next),
        kill_index_clauses(Next, Index, P, G)
    ).

kill_alive(C, P, G) :-
    clause_field(C, death, D),
    (   D > G
    ->  mark_clause_dead(C, P, G)
    ;   true
    ).

% dyn_index_element(+E): the chain element E is a first-argument index.
dyn_index_element(E) :-
    dynclause_offset(body_opcode, OBody),
    dynclause_offset(chain_opcode, OChain),
    dynindex_body_vop(Vop),
    instruction_opcode(Vop, Opcode),
    unsigned_16_at(E + OBody - OChain) =:= Opcode.

% ---- when to reclaim ---------------------------------------------------------------

% reclaim_if_due: after a retract or an erase.
reclaim_if_due :-
    reclaim_dead_code,
    reclaim_step(512, Step),
    Count is integer_at(db_killed_count),
    (   integer_at(db_reclaim_flag) =\= 0
    ->  Due is integer_at(db_reclaim_saved_count) + Step
    ;   Due = Step
    ),
    (   Count >= Due
    ->  reclaim_now
    ;   true
    ).

% reclaim_check: after abolishing a dynamic procedure.
reclaim_check :-
    reclaim_dead_code,
    reclaim_step(256, Step),
    (   integer_at(db_killed_count) > Step
    ->  reclaim_now
    ;   true
    ).

% reclaim_step(+Unit, -Step): (n + 1) x Unit, n being the number of the
% local-stack block of the newest choice point. The kernel cannot read
% that number, so n is taken as 0: reclamation runs at the smallest step.
reclaim_step(Unit, Unit).

% reclaim_now: reclaims, then remembers whether much is left.
reclaim_now :-
    reclaim_killed,
    reclaim_step(512, Step),
    Count is integer_at(db_killed_count),
    (   Count >= Step
    ->  assign(integer_at(db_reclaim_flag), 1),
        assign(integer_at(db_reclaim_saved_count), Count)
    ;   assign(integer_at(db_reclaim_flag), 0)
    ).

% reclaim_erased: reclaims whatever can go now.
reclaim_erased :-
    assign(integer_at(db_reclaim_flag), 0),
    (   integer_at(db_killed_count) =:= 0
    ->  true
    ;   reclaim_killed
    ).

% ---- reclaiming ------------------------------------------------------------------------

% reclaim_killed: the walk of the choice points, the free and the count
% are one engine call (reclaim_pending_groups/1), between the hooks.
reclaim_killed :-
    Groups is address_at(db_kill_groups),
    (   Groups =:= 0
    ->  true
    ;   reclaim_hook_call(before),
        reclaim_pending_groups(_),
        reclaim_hook_call(after)
    ).

reclaim_hook_call(When) :-
    (   development,
        integer_at(quiet_reclaim) =:= 0
    ->  reclaim_hook(When),
        (   When == after
        ->  reclaim_done_hook
        ;   true
        )
    ;   true
    ).

% ---- dead compiled code ------------------------------------------------------------------

% queue_dead_code(+Code, +P): P's former clause chain from its first
% element (the procedure's entry; its clause word names the last one),
% freed once no live frame runs P.
queue_dead_code(Code, P) :-
    heap_alloc(12, Node),
    assign(address_at(Node), Code),
    assign(address_at(Node + 4), P),
    assign(address_at(Node + 8), address_at(db_dead_code)),
    assign(address_at(db_dead_code), Node).

reclaim_dead_code :-
    (   address_at(db_dead_code) =:= 0
    ->  true
    ;   flag_inuse_procedures,
        Head is db_dead_code,
        reclaim_dead_nodes(Head)
    ).

reclaim_dead_nodes(Link) :-
    Node is address_at(Link),
    (   Node =:= 0
    ->  true
    ;   P is address_at(Node + 4),
        procedure_in_use(P, InUse),
        (   InUse =:= 0
        ->  Code is address_at(Node),
            assign(address_at(Link), address_at(Node + 8)),
            heap_free(12, Node),
            free_static_clauses(Code),
            reclaim_dead_nodes(Link)
        ;   NextLink is Node + 8,
            reclaim_dead_nodes(NextLink)
        )
    ).
