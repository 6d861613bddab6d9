% Instruction choice: the annotated code tree (variables.pl) becomes the
% flat item list. Each variable occurrence gets its instruction from the
% variable's class, register and safety state (undef, unsafe, local,
% global); the state is carried along the code and joined at the end of a
% disjunction (the less safe of the branch states). Calls and body choice
% points get the environment size: the permanent variables still needed
% after them plus the three fixed words. Relies on warn_at_position/1.

% choose_items(+Annotated, +Vars, -Items): fails for a cut to an unbound
% variable (after its warning).
choose_items(Annotated, Vars0, Items) :-
    variable_table(Vars0, Vars),
    last_call_chunks(Annotated, Lasts, []),
    walk(Annotated, Vars, Lasts, [], _, Items, []).

% variable_table(+Vars0, -Vars): vars(Vars0, Table), Table the records by
% variable number (key_table/2) for the lookup at every occurrence.
variable_table(Vars, vars(Vars, Table)) :-
    key_table(Vars, Table).

% variable_record(+Vars, +N, -Record): the var(...) record of variable N.
variable_record(vars(_, Table), N, V) :-
    key_value(Table, N, V).

walk([], _, _, S, S, Is, Is).
walk([A|As], Vars, Lasts, S0, S, Is0, Is) :-
    walk_node(A, As, Vars, Lasts, S0, S, Is0, Is).

% walk_node(+Node, +As, ...): a node is alt/3 or at/3 (indexed).
walk_node(alt(Bs, _, _), As, Vars, Lasts, S0, S, Is0, Is) :-
    walk_branches(Bs, Vars, Lasts, S0, States, Is0, Is1),
    join_all(States, S0, S1),
    walk(As, Vars, Lasts, S1, S, Is1, Is).
walk_node(at(P, C, L), As, Vars, Lasts, S0, S, Is0, Is) :-
    leaf_items(L, P, C, Vars, Lasts, S0, S1, Is0, Is1),
    walk(As, Vars, Lasts, S1, S, Is1, Is).

walk_branches([], _, _, _, [], Is, Is).
walk_branches([B|Bs], Vars, Lasts, S0, [S|Ss], Is0, Is) :-
    walk(B, Vars, Lasts, S0, S, Is0, Is1),
    walk_branches(Bs, Vars, Lasts, S0, Ss, Is1, Is).

% last_call_chunks(+Annotated, -Chunks, ?Tail): the chunks that end in a
% call followed by the clause's end (a last call, made after the
% environment is given back), at the end of the body or of a branch. A
% permanent variable put into such a call's arguments dies there, even
% when a later branch still uses it.
last_call_chunks([], Cs, Cs).
last_call_chunks([A|As], Cs0, Cs) :-
    last_call_node(A, As, Cs0, Cs).

% last_call_node(+Node, +As, -Cs0, ?Cs): an alt/3 node or an at/3 leaf
% (indexed); only a call leaf looks at the node after it.
last_call_node(alt(Bs, _, _), As, Cs0, Cs) :-
    branch_last_call_chunks(Bs, Cs0, Cs1),
    last_call_chunks(As, Cs1, Cs).
last_call_node(at(_, C, L), As, Cs0, Cs) :-
    last_call_leaf(L, C, As, Cs0, Cs).

last_call_leaf(c(_), C, As, Cs0, Cs) :-
    (   As = [at(_, _, end(_))|As1]
    ->  Cs0 = [C|Cs1],
        last_call_chunks(As1, Cs1, Cs)
    ;   last_call_chunks(As, Cs0, Cs)
    ).
last_call_leaf(o(_, _), _, As, Cs0, Cs) :-
    last_call_chunks(As, Cs0, Cs).
last_call_leaf(k(_, _), _, As, Cs0, Cs) :-
    last_call_chunks(As, Cs0, Cs).
last_call_leaf(f(_, _), _, As, Cs0, Cs) :-
    last_call_chunks(As, Cs0, Cs).
last_call_leaf(fl(_), _, As, Cs0, Cs) :-
    last_call_chunks(As, Cs0, Cs).
last_call_leaf(i(_), _, As, Cs0, Cs) :-
    last_call_chunks(As, Cs0, Cs).
last_call_leaf(choice(_), _, As, Cs0, Cs) :-
    last_call_chunks(As, Cs0, Cs).
last_call_leaf(inline(_), _, As, Cs0, Cs) :-
    last_call_chunks(As, Cs0, Cs).
last_call_leaf(cut, _, As, Cs0, Cs) :-
    last_call_chunks(As, Cs0, Cs).
last_call_leaf(end(_), _, As, Cs0, Cs) :-
    last_call_chunks(As, Cs0, Cs).
last_call_leaf(init(_), _, As, Cs0, Cs) :-
    last_call_chunks(As, Cs0, Cs).

branch_last_call_chunks([], Cs, Cs).
branch_last_call_chunks([B|Bs], Cs0, Cs) :-
    last_call_chunks(B, Cs0, Cs1),
    branch_last_call_chunks(Bs, Cs1, Cs).

% States are lists N-State; a variable not listed is undef.
state_of([], _, undef).
state_of([K-State0|S], N, State) :-
    (   K == N
    ->  State = State0
    ;   state_of(S, N, State)
    ).

% A state list holds each variable once, so the old entry ends the search.
set_state(S0, N, State, [N-State|S]) :-
    delete_key(S0, N, S).

delete_key([], _, []).
delete_key([E|S0], N, S) :-
    E = K-_,
    (   K == N
    ->  S = S0
    ;   S = [E|S1],
        delete_key(S0, N, S1)
    ).

join_all([S], _, S) :-
    !.
join_all([S1, S2|Ss], Entry, S) :-
    state_keys(S1, Ns0, Ns1),
    state_keys(S2, Ns1, []),
    sort_small_keys(Ns0, Ns),
    join_states(Ns, S1, S2, Joined),
    join_all([Joined|Ss], Entry, S).

state_keys([], Ns, Ns).
state_keys([N-_|S], [N|Ns0], Ns) :-
    state_keys(S, Ns0, Ns).

join_states([], _, _, []).
join_states([N|Ns], S1, S2, [N-J|Js]) :-
    state_of(S1, N, A),
    state_of(S2, N, B),
    join(A, B, J),
    join_states(Ns, S1, S2, Js).

join(A, A, A) :-
    !.
join(undef, _, forbidden) :-
    !.
join(_, undef, forbidden) :-
    !.
join(forbidden, _, forbidden) :-
    !.
join(_, forbidden, forbidden) :-
    !.
join(A, B, J) :-
    safety(A, SA),
    safety(B, SB),
    (   SA =< SB
    ->  J = A
    ;   J = B
    ).

safety(unsafe, 0).
safety(local, 1).
safety(global, 2).

% leaf_items(+Leaf, +Position, +Chunk, +Vars, +LastCallChunks, +S0, -S, -Items,
% ?Tail)
leaf_items(i(Item), _, _, _, _, S, S, [Item|Is], Is).
leaf_items(c(Predicate), P, _, Vars, _, S, S, ['$'(call, Predicate, offset(Size))|Is], Is) :-
    environment_size(Vars, P, Size).
leaf_items(choice(L), P, _, Vars, _, S, S, ['$'(try_me_else_body, offset(Size), relative(L, _))|Is], Is) :-
    environment_size(Vars, P, Size).
leaf_items(cut, _, C, _, _, S, S, [Item|Is], Is) :-
    (   C =:= 0
    ->  Item = '$'(neck_cut)
    ;   Item = '$'(cut)
    ).
leaf_items(end(Name), _, _, _, _, S, S, ['$'(Name)|Is], Is).
leaf_items(inline(Name), _, _, _, _, S, S, ['$'(Name)|Is], Is).
leaf_items(k(Mode, Constant), _, _, Vars, _, S, S, Is0, Is) :-
    constant_items(Mode, Constant, Vars, Is0, Is).
leaf_items(f(Mode, Functor), _, _, Vars, _, S, S, [Item|Is], Is) :-
    mode_register(Mode, Vars, Reg),
    structure_item(Mode, Functor, Reg, Item).
leaf_items(fl(Functor), _, _, _, _, S, S, [Item|Is], Is) :-
    (   Functor = Name/2,
        list_functor(Name)
    ->  Item = '$'(unify_list)
    ;   Item = '$'(unify_structure, functor(Functor))
    ).
leaf_items(init(N), _, _, Vars, _, S0, S, [Item|Is], Is) :-
    variable_record(Vars, N, var(Class, Reg, _, _, _, _)),
    (   Class == perm
    ->  Item = '$'(put_y_variable_yn, Reg),
        set_state(S0, N, unsafe, S)
    ;   Item = '$'(put_x_variable_xn, Reg),
        set_state(S0, N, global, S)
    ).
leaf_items(o(Mode, N), _, C, Vars, Lasts, S0, S, Is0, Is) :-
    variable_record(Vars, N, var(Class, Reg, _, _, _, LastChunk)),
    state_of(S0, N, State),
    (   State == forbidden
    ->  fail
    ;   true
    ),
    mode_register(Mode, Vars, Target),
    dying(Class, C, LastChunk, Lasts, Dying),
    occurrence_items(Mode, Class, Reg, State, Target, Dying, Is0, Is),
    next_state(Mode, State, Next),
    set_state(S0, N, Next, S).

dying(Class, C, LastChunk, Lasts, Dying) :-
    (   Class == perm
    ->  (   C == LastChunk
        ->  Dying = dying
        ;   last_call_chunk(Lasts, C, Dying)
        )
    ;   Dying = healthy
    ).

% last_call_chunk(+Lasts, +C, -Dying): dying when C is one of Lasts.
last_call_chunk([], _, healthy).
last_call_chunk([L|Ls], C, Dying) :-
    (   L == C
    ->  Dying = dying
    ;   last_call_chunk(Ls, C, Dying)
    ).

% mode_register(+Mode, +Vars, -Reg): the register of a get(R) or put(R)
% mode (the only compound modes), none for the others.
mode_register(Mode, Vars, Reg) :-
    (   compound(Mode)
    ->  register_mode(Mode, Vars, Reg)
    ;   Reg = none
    ).

register_mode(get(R), Vars, Reg) :-
    register_of(R, Vars, Reg).
register_mode(put(R), Vars, Reg) :-
    register_of(R, Vars, Reg).

register_of(arg(I), _, temp(I)).
register_of(tv(T), Vars, Reg) :-
    variable_record(Vars, T, var(_, Reg, _, _, _, _)).

next_state(Mode, State, Next) :-
    (   State == undef
    ->  first_state(Mode, Next)
    ;   Next = State
    ).

% first_state(+Mode, -State): the state after a first occurrence, by the
% mode (every mode of an o(Mode, N) leaf has its clause): a get leaves
% the value in a register, a put in the environment, the binding modes
% on the heap; the others bind nothing.
first_state(get(_), local).
first_state(put(_), unsafe).
first_state(unify, global).
first_state(store, global).
first_state(atom_store, global).
first_state(spill, global).
first_state(save, global).
first_state(afirst, undef).
first_state(alater, undef).
first_state(atom_later, undef).
first_state(test, undef).
first_state(cutload, undef).

environment_size(vars(Vars, _), P, Size) :-
    live_permanents(Vars, P, 0, K),
    Size is K + 3.

live_permanents([], _, K, K).
live_permanents([_-var(Class, _, _, Last, _, _)|Vs], P, K0, K) :-
    (   Class == perm,
        Last > P
    ->  K1 is K0 + 1
    ;   K1 = K0
    ),
    live_permanents(Vs, P, K1, K).

% occurrence_items(+Mode, +Class, +Reg, +State, +Target, +Dying, -Is, ?Tail):
% the mode (indexed: every mode of an o(Mode, N) leaf has its clause),
% then the class (indexed) and the state decide.
occurrence_items(get(_), Class, Reg, State, A, _, Is0, Is) :-
    get_items(Class, Reg, State, A, Is0, Is).
occurrence_items(put(_), Class, Reg, State, A, Dying, Is0, Is) :-
    put_items(Class, Reg, State, A, Dying, Is0, Is).
occurrence_items(unify, Class, Reg, State, _, _, [Item|Is], Is) :-
    (   Class == void
    ->  Item = '$'(unify_void, 1)
    ;   unify_name(Class, State, Name),
        Item = '$'(Name, Reg)
    ).
occurrence_items(afirst, Class, Reg, State, _, _, [Item|Is], Is) :-
    load_item(Class, State, Reg, arith_load_xn, arith_load_yn, arith_load_general,
              unbound_variable_in_arithmetic, Item).
occurrence_items(alater, Class, Reg, State, _, _, [Item|Is], Is) :-
    load_item(Class, State, Reg, arith_load2_xn, arith_load2_yn, arith_load2_general,
              unbound_variable_in_arithmetic, Item).
occurrence_items(atom_later, Class, Reg, State, _, _, [Item|Is], Is) :-
    load_item(Class, State, Reg, atom_load2_xn, atom_load2_yn, atom_load2_general,
              unbound_variable_in_store_atom, Item).
occurrence_items(atom_store, Class, Reg, State, _, _, [Item|Is], Is) :-
    atom_store_item(Class, State, Reg, Item).
occurrence_items(test, Class, Reg, State, _, _, [Item|Is], Is) :-
    load_item(Class, State, Reg, load_xn, load_yn, load_new_variable,
              unbound_variable_type_tested, Item).
occurrence_items(cutload, Class, Reg, State, _, _, [Item|Is], Is) :-
    (   unbound_here(Class, State)
    ->  warn_at_position(cutting_to_unbound_variable),
        fail
    ;   load_item(Class, State, Reg, load_xn, load_yn, load_new_variable, none, Item)
    ).
occurrence_items(store, Class, Reg, State, _, _, [Item|Is], Is) :-
    store_item(Class, store, Reg, State, Item).
occurrence_items(spill, Class, Reg, State, _, _, [Item|Is], Is) :-
    store_item(Class, spill, Reg, State, Item).
occurrence_items(save, Class, Reg, State, _, _, [Item|Is], Is) :-
    store_item(Class, save, Reg, State, Item).

get_items(void, _, _, _, Is, Is).
get_items(temp, Reg, State, A, [Item|Is], Is) :-
    (   State == undef
    ->  Item = '$'(put_x_value_xn_xm, Reg, A)
    ;   Item = '$'(get_x_value_xm_xn, Reg, A)
    ).
get_items(perm, Y, State, A, [Item|Is], Is) :-
    (   State == undef
    ->  Item = '$'(get_y_variable_yn_xn, A, Y)
    ;   Item = '$'(get_y_value_yn_xn, A, Y)
    ).

put_items(void, _, _, A, _, ['$'(put_x_variable_xn, A)|Is], Is).
put_items(temp, Reg, State, A, _, Is0, Is) :-
    (   State == undef
    ->  Is0 = ['$'(put_x_variable_xn, A), '$'(put_x_value_xn_xm, Reg, A)|Is]
    ;   Is0 = ['$'(put_x_value_xn_xm, A, Reg)|Is]
    ).
put_items(perm, Y, State, A, Dying, Is0, Is) :-
    (   State == undef,
        Dying == healthy
    ->  Is0 = ['$'(put_y_variable_yn_xn, A, Y)|Is]
    ;   State == undef,
        Dying == dying
    ->  Is0 = ['$'(put_x_variable_xn, A), '$'(get_y_variable_yn_xn, A, Y)|Is]
    ;   State == unsafe,
        Dying == dying
    ->  Is0 = ['$'(put_unsafe_value_yn_xn, A, Y)|Is]
    ;   Is0 = ['$'(put_y_value_yn_xn, A, Y)|Is]
    ).

% store_item(+Class, +Mode, +Reg, +State, -Item): the result of an
% arithmetic expression (store, spill) or a saved choice point (save).
store_item(void, _, _, _, '$'(arith_discard)).
store_item(temp, Mode, Reg, State, Item) :-
    (   State == undef
    ->  (   Mode == spill
        ->  Item = '$'(arith_result_x, Reg)
        ;   Item = '$'(arith_result_new_x, Reg)
        )
    ;   Item = '$'(arith_unify_x, Reg)
    ).
store_item(perm, _, Reg, State, Item) :-
    (   State == undef
    ->  Item = '$'(arith_result_new_y, Reg)
    ;   Item = '$'(arith_unify_y, Reg)
    ).

% atom_store_item(+Class, +State, +Reg, -Item): the raw store of an atom
% word (fetch_atom/2's result).
atom_store_item(void, _, _, '$'(atom_discard)) :-
    !.
atom_store_item(temp, undef, Reg, '$'(atom_result_x, Reg)) :-
    !.
atom_store_item(perm, undef, Reg, '$'(atom_result_yn, Reg)) :-
    !.
atom_store_item(temp, _, Reg, '$'(atom_unify_x, Reg)) :-
    !.
atom_store_item(perm, _, Reg, '$'(atom_unify_yn, Reg)).

unify_name(temp, undef, unify_x_variable_xn) :-
    !.
unify_name(temp, global, unify_x_value_xn) :-
    !.
unify_name(temp, _, unify_x_local_value_xn).
unify_name(perm, undef, unify_y_variable_yn) :-
    !.
unify_name(perm, global, unify_y_value_yn) :-
    !.
unify_name(perm, _, unify_y_local_value_yn).

unbound_here(void, _).
unbound_here(_, undef).

load_item(Class, State, Reg, XName, YName, General, Warning, Item) :-
    (   unbound_here(Class, State)
    ->  warn_at_position(Warning),
        Item = '$'(General)
    ;   Class == temp
    ->  Item = '$'(XName, Reg)
    ;   Item = '$'(YName, Reg)
    ).

% constant_items(+Mode, +Constant, +Vars, -Items, ?Tail)
constant_items(Mode, C, Vars, [Item|Is], Is) :-
    (   Mode == unify
    ->  (   C == []
        ->  Item = '$'(unify_nil)
        ;   Item = '$'(unify_constant, constant(C))
        )
    ;   Mode == unify_last
    ->  box_operand(C, Box),
        Item = '$'(unify_boxed_copy, Box)
    ;   mode_register(Mode, Vars, Reg),
        register_constant(Mode, C, Reg, Item)
    ).

register_constant(get(_), [], temp(1), '$'(get_constant_xn, temp(1), constant([]))) :-
    !.
register_constant(get(_), [], Reg, '$'(get_nil_xn, Reg)) :-
    !.
register_constant(put(_), [], Reg, '$'(put_nil_xn, Reg)) :-
    !.
register_constant(get(_), C, Reg, '$'(get_boxed_xn, Reg, Box)) :-
    boxed_constant(C),
    !,
    box_operand(C, Box).
register_constant(put(_), C, Reg, '$'(put_boxed_xn, Reg, Box)) :-
    boxed_constant(C),
    !,
    box_operand(C, Box).
register_constant(get(_), C, Reg, '$'(get_constant_xn, Reg, constant(C))).
register_constant(put(_), C, Reg, '$'(put_constant_xn, Reg, constant(C))).

box_operand(C, double(_, _, C)) :-
    float(C),
    !.
box_operand(C, fixnum(_, _, C)).

structure_item(get(_), Name/2, Reg, '$'(get_list_xn, Reg)) :-
    list_functor(Name),
    !.
structure_item(put(_), Name/2, Reg, '$'(put_list_xn, Reg)) :-
    list_functor(Name),
    !.
structure_item(get(_), F, Reg, '$'(get_structure_xn, Reg, functor(F))).
structure_item(put(_), F, Reg, '$'(put_structure_xn, Reg, functor(F))).
