% dynamic_head.pl: clause positions at the hooked clause selection
% instructions of a dynamic procedure, for the Head port. The head trap
% stops at a chain element, at a clause of an index's clause list or at a
% cell of an index (a key entry, a further cell or a list cell); from the
% instruction, the hook frame's status and the call's generation this finds
% the procedure, the number of the clause the selection enters and of the
% clause the call would try next on backtracking (none when there is none).
% Only clauses visible to the call's generation are counted or tried: a
% clause erased after the call started still counts for that call, one
% asserted after it does not.
%
% A dynamic procedure's chain holds clauses and indexes; an index's first
% selection instruction traps nothing of its own (the clause, cell or list
% it selects traps in its turn), and a call whose key the index does not
% hold fails there without a Head port.
%
% Relies on trapped_builtins.pl (trapped_instruction/2) and the stubs
% choice_point_content/3, choice_point_term/3, next_dynamic_clause/3,
% dynamic_index_select/4 and live_clause_count/4 (kernel).

:- module(debugger, []).

% dynamic_head_position(+Instr, +At, +Frame, -Proc, -Clause, -Next): the
% position at the hooked dynamic selection instruction Instr (at At) that
% laid the hook frame Frame; fails when the instruction enters no clause
% (an index's own switch, or nothing visible to the call).
dynamic_head_position(Instr, At, Frame, Proc, Clause, Next) :-
    dynamic_selection(Instr, Place, Kind),
    Kind \== switch,
    call_generation(Place, Kind, Frame, G),
    entered(Place, Kind, At, Frame, G, C, Rest),
    owner(Place, C, Proc),
    system:live_clause_count(Proc, C, G, Clause),
    Clause > 0,
    following(Rest, Frame, G, NextC),
    clause_number_or_none(NextC, Proc, G, Next).

% dynamic_selection(?Instr, ?Place, ?Kind): the hooked selection
% instructions: where they stand (chain element, index clause list, index
% cell) and how they select (only: one clause; first: the first visible
% from here on at a call, this one on backtracking; switch: none of its
% own).
dynamic_selection(dynamic_enter_hooked, chain, only).
dynamic_selection(dynamic_retry_hooked, chain, first).
dynamic_selection(dynamic_switch_enter_hooked, chain, switch).
dynamic_selection(dynamic_test_hooked, list, only).
dynamic_selection(dynamic_retry_2_hooked, list, first).
dynamic_selection(dynamic_goto_hooked, cells, only).
dynamic_selection(dynamic_retry_bucket_hooked, cells, first).

% call_generation(+Place, +Kind, +Frame, -G): the generation of the call.
% An element of the chain entered by the call takes it after the trap (the
% current one); on backtracking, and inside an index (which the entry
% selected after taking it), the call's own is in the frame's A4 slot.
call_generation(chain, only, _, G) :-
    G is integer_at('V9000009').
call_generation(chain, first, Frame, G) :-
    (   frame_status(Frame, 2)
    ->  G is integer_at('V9000009')
    ;   system:choice_point_content(Frame, 11, G)
    ).
call_generation(list, _, Frame, G) :-
    system:choice_point_content(Frame, 11, G).
call_generation(cells, _, Frame, G) :-
    system:choice_point_content(Frame, 11, G).

frame_status(Frame, Status) :-
    system:choice_point_content(Frame, 529, Status).

% entered(+Place, +Kind, +At, +Frame, +G, -Clause, -Rest): the clause the
% instruction enters and where the selection goes on after it: chain(L)
% (the chain from the link L), list(L, Index) (an index's clause list from
% L, then the chain after Index) or cells(Cell, Index) (an index's cells).
entered(chain, only, At, _, G, At, chain(1)) :-
    visible(At, G).
entered(chain, first, At, Frame, G, C, chain(Link)) :-
    selected_here(Frame, At, G, C),
    \+ index_element(C),
    Link is address_at(C + 12).
entered(list, only, At, _, G, At, list(1, Index)) :-
    visible(At, G),
    system:next_dynamic_clause(At, 0, Index).
entered(list, first, At, Frame, G, C, list(Link, Index)) :-
    selected_here(Frame, At, G, C),
    Link is address_at(C + 12),
    system:next_dynamic_clause(C, 0, Index).
entered(cells, only, At, _, G, C, cells(0, Index)) :-
    cell_clause(At, C),
    visible(C, G),
    system:next_dynamic_clause(C, 0, Index).
entered(cells, first, At, Frame, G, C, cells(Next, Index)) :-
    selected_cell(Frame, At, G, Cell),
    cell_clause(Cell, C),
    Next is address_at(Cell + 8),
    system:next_dynamic_clause(C, 0, Index).

% selected_here(+Frame, +At, +G, -Element): on backtracking the element
% the choice point names; at the first selection the first element from At
% on visible to G.
selected_here(Frame, At, _, At) :-
    frame_status(Frame, 1),
    !.
selected_here(_, At, G, E) :-
    first_visible_element(At, G, E).

first_visible_element(E, G, Found) :-
    E /\ 1 =:= 0,
    (   visible(E, G)
    ->  Found = E
    ;   Next is address_at(E + 12),
        first_visible_element(Next, G, Found)
    ).

% selected_cell(+Frame, +At, +G, -Cell): the same for an index's cells.
selected_cell(Frame, At, _, At) :-
    frame_status(Frame, 1),
    !.
selected_cell(_, At, G, Cell) :-
    first_visible_cell(At, G, Cell).

first_visible_cell(Cell, G, Found) :-
    Cell =\= 0,
    cell_clause(Cell, C),
    (   visible(C, G)
    ->  Found = Cell
    ;   Next is address_at(Cell + 8),
        first_visible_cell(Next, G, Found)
    ).

% owner(+Place, +Clause, -Proc): the procedure of a clause of the chain or
% of an index.
owner(chain, C, Proc) :-
    system:next_dynamic_clause(C, 0, Proc),
    Proc =\= 0.
owner(list, C, Proc) :-
    system:next_dynamic_clause(C, 1, Proc),
    Proc =\= 0.
owner(cells, C, Proc) :-
    system:next_dynamic_clause(C, 1, Proc),
    Proc =\= 0.

% following(+Rest, +Frame, +G, -Clause): the first clause visible to G
% that the selection tries after the one entered, or none.
following(chain(Link), Frame, G, C) :-
    chain_following(Link, Frame, G, C).
following(list(Link, Index), Frame, G, C) :-
    (   first_visible_element(Link, G, Found)
    ->  C = Found
    ;   after_index(Index, Frame, G, C)
    ).
following(cells(Cell, Index), Frame, G, C) :-
    (   first_visible_cell(Cell, G, Found)
    ->  cell_clause(Found, C)
    ;   after_index(Index, Frame, G, C)
    ).

after_index(Index, Frame, G, C) :-
    Link is address_at(Index + 12),
    chain_following(Link, Frame, G, C).

% chain_following(+Link, +Frame, +G, -Clause): the first clause the chain
% from Link gives the call: a visible clause, or the first visible clause
% an index there selects for the call's key.
chain_following(Link, _, _, none) :-
    Link /\ 1 =:= 1,
    !.
chain_following(E, Frame, G, C) :-
    visible(E, G),
    (   index_element(E)
    ->  index_first(E, Frame, G, C0)
    ;   C0 = E
    ),
    !,
    C = C0.
chain_following(E, Frame, G, C) :-
    Next is address_at(E + 12),
    chain_following(Next, Frame, G, C).

% index_first(+Index, +Frame, +G, -Clause): the first clause visible to G
% that the index selects for the key of the call in Frame; fails when it
% selects none.
index_first(Index, Frame, G, C) :-
    system:dynamic_index_select(Index, Frame, First, 2),
    (   visible(First, G)
    ->  C = First
    ;   selection_rest(Index, Frame, First, Rest),
        following(Rest, Frame, G, C),
        C \== none,
        system:next_dynamic_clause(C, 0, Index)
    ).

% selection_rest(+Index, +Frame, +First, -Rest): where an index's
% selection goes on after its first clause: an unbound key takes the whole
% clause list, a list or any other key the cells whose first target is
% First.
selection_rest(Index, Frame, First, list(Link, Index)) :-
    unbound_key(Frame),
    !,
    Link is address_at(First + 12).
selection_rest(Index, _, First, cells(Next, Index)) :-
    index_cell(Index, Cell),
    cell_clause(Cell, First),
    !,
    Next is address_at(Cell + 8).

unbound_key(Frame) :-
    system:choice_point_term(Frame, 7, T),
    arg(1, T, Goal),
    (   compound(Goal)
    ->  arg(1, Goal, Key),
        var(Key)
    ;   true
    ).

% index_cell(+Index, -Cell): the first cell of each selection the index
% holds: its list cell and the cell of every key entry of its table.
index_cell(Index, Cell) :-
    Cell is address_at(Index + 28),
    Cell =\= integer_at(no_clauses_code).
index_cell(Index, Cell) :-
    Table is address_at(Index + 32),
    End is Table + address_at(Index + 16),
    table_slot(Table, End, Slot),
    slot_entry(Slot, Entry),
    Cell is Entry + 4.

% table_slot(+At, +End, -Slot): the non-empty slots of a table from At to
% End (the last slot).
table_slot(At, End, Slot) :-
    At =< End,
    (   Slot is address_at(At),
        Slot =\= 0
    ;   Next is At + 4,
        table_slot(Next, End, Slot)
    ).

slot_entry(Slot, Slot) :-
    Slot /\ 1 =:= 0.
slot_entry(Slot, Entry) :-
    Slot /\ 1 =:= 1,
    Bucket is Slot - 1,
    bucket_entry(Bucket, Entry).

bucket_entry(Bucket, Entry) :-
    Bucket =\= 0,
    (   Entry is address_at(Bucket)
    ;   Next is address_at(Bucket + 4),
        bucket_entry(Next, Entry)
    ).

% index_element(+E): the chain element is an index (its second opcode
% is the dynamic switch).
index_element(E) :-
    At is E + 2,
    trapped_instruction(At, dynamic_switch).

% cell_clause(+Cell, -Clause): the clause a cell's target names.
cell_clause(Cell, C) :-
    C is address_at(Cell + 4) - 4.

% visible(+Element, +G): the element is visible to a call of generation G.
visible(E, G) :-
    Birth is integer_at(E + 4),
    Death is integer_at(E + 8),
    Birth < G,
    G =< Death.

clause_number_or_none(none, _, _, none) :-
    !.
clause_number_or_none(C, Proc, G, N) :-
    system:live_clause_count(Proc, C, G, N),
    N > 0.
