% Clean-up of a clause's flat item list: allocate moves past the head
% instructions that do not need the environment, calls become executes,
% inline built-in calls become their instructions, neighbouring
% instructions fuse, self-moves and code after fail go, and the clause end
% is appended. The rules are tried at each item in the order below, the
% first that matches applies, and the pass repeats until nothing changes.

% clean_up(+Items0, -Items)
clean_up(Items0, Items) :-
    move_allocate(Items0, Items1),
    drop_self_moves(Items1, Items2a, ['$'(clause_end, relative(0, _))]),
    append_step(Items2a, Items3),
    fixpoint(Items3, Items4),
    merge_voids(Items4, Items).

% rule(+Items0, -Items): the first rule that applies at the head of Items0.
% The rules are kept by the name of the instruction they begin with, so
% that only those for the item at hand are tried.
rule([I|Is], Items) :-
    compound(I),
    functor(I, '$', _),
    arg(1, I, Name),
    rule_at(Name, I, Is, Items).

fixpoint(Items0, Items) :-
    rewrite(Items0, Items1, no, Changed),
    (   Changed == yes
    ->  fixpoint(Items1, Items)
    ;   Items = Items1
    ).

rewrite([], [], C, C).
rewrite(Items0, Items, _, yes) :-
    rule(Items0, Items1),
    !,
    rewrite(Items1, Items, yes, _).
rewrite([I|Is0], [I|Is], C0, C) :-
    rewrite(Is0, Is, C0, C).

% Rule 1: allocate after the leading head instructions that do not use the
% environment, fused with a following get or unify of a permanent.
move_allocate(['$'(allocate)|Is0], Is) :-
    !,
    movable_prefix(Is0, Prefix, Rest),
    fuse_allocate(Rest, Fused),
    append(Prefix, Fused, Is).
move_allocate(Is, Is).

movable_prefix([I|Is], [I|Ps], Rest) :-
    movable(I),
    !,
    movable_prefix(Is, Ps, Rest).
movable_prefix(Is, [], Is).

movable('$'(Name, temp(_), temp(_))) :-
    in_list(Name, [put_x_value_xn_xm, get_x_value_xm_xn]).
movable('$'(Name, temp(_), constant(_))) :-
    Name == get_constant_xn.
movable('$'(Name, temp(_))) :-
    in_list(Name, [get_nil_xn, get_list_xn, unify_x_variable_xn, unify_x_value_xn,
                     unify_x_local_value_xn]).
movable('$'(get_structure_xn, temp(_), _)).
movable('$'(Name, _)) :-
    in_list(Name, [unify_constant, unify_structure, unify_void, unify_boxed_copy]).
movable('$'(get_boxed_xn, temp(_), _)).
movable('$'(Name)) :-
    in_list(Name, [unify_nil, unify_list, neck_cut, check_heap]).

fuse_allocate(['$'(get_y_variable_yn_xn, temp(1), Y)|Is],
              ['$'(allocate_get_y_variable_yn_a1, Y)|Is]) :-
    !.
fuse_allocate(['$'(unify_y_variable_yn, Y)|Is], ['$'(allocate_unify_y_variable_yn, Y)|Is]) :-
    !.
fuse_allocate(Is, ['$'(allocate)|Is]).

% drop_self_moves(+Items0, -Items, +Tail): Items0 without its moves of a
% register to itself, followed by Tail.
drop_self_moves([], Tail, Tail).
drop_self_moves(['$'(Name, R, R)|Is0], Is, Tail) :-
    in_list(Name, [put_x_value_xn_xm, get_x_value_xm_xn]),
    !,
    drop_self_moves(Is0, Is, Tail).
drop_self_moves([I|Is0], [I|Is], Tail) :-
    drop_self_moves(Is0, Is, Tail).

% Rule 14: the recursive append clause gets append_step before its
% execute, whatever the procedure's name. The step itself takes the head
% and tail of the first list (into A4 and A1) and matches or builds the
% third argument's cell, so it stands directly after get_list A1 in place
% of the head's other instructions, which would move S off the first list.
append_step(Items0, Items) :-
    Items0 = ['$'(get_list_xn, temp(1)),
              '$'(unify_x_variable_xn, temp(4)),
              '$'(unify_x_variable_xn, temp(1)),
              '$'(get_list_xn, temp(3)),
              '$'(unify_x_value_xn, temp(4)),
              '$'(unify_x_variable_xn, temp(3)),
              '$'(call, P, _),
              '$'(proceed),
              End],
    !,
    Items = ['$'(get_list_xn, temp(1)),
             '$'(append_step),
             '$'(execute, P),
             End].
append_step(Items, Items).

% Rule 2: a last call of the system's append/3 in a clause without an
% environment is the inline append loop, which returns itself and hands
% what it cannot finish to the general procedure.
rule_at(call, '$'(call, predicate(append, 3, system), _), ['$'(proceed), End],
        ['$'(append, predicate(slow_append, 3, system)), End]) :-
    End = '$'(clause_end, _).
% Rule 3: calls of the inline built-ins.
rule_at(call, '$'(call, predicate(Name, Arity, _), _), Is, ['$'(Instruction)|Is]) :-
    inline_builtin(Name, Arity, Instruction).
% Rule 4: last calls.
rule_at(call, '$'(call, P, _), ['$'(proceed)|Is], ['$'(execute, P)|Is]).
rule_at(call, '$'(call, P, _), ['$'(deallocate_proceed)|Is], ['$'(deallocate_execute, P)|Is]).
rule_at(put_y_value_yn_xn, '$'(put_y_value_yn_xn, temp(1), perm(1)),
        ['$'(deallocate_execute, P)|Is],
        ['$'(put_y1_deallocate_execute, P)|Is]).
rule_at(put_y_value_yn_xn, '$'(put_y_value_yn_xn, temp(2), perm(2)),
        ['$'(put_y1_deallocate_execute, P)|Is],
        ['$'(put_y1y2_deallocate_execute, P)|Is]).
rule_at(put_y_value_yn_xn, '$'(put_y_value_yn_xn, temp(3), perm(3)),
        ['$'(put_y1y2_deallocate_execute, P)|Is],
        ['$'(put_y1y3_deallocate_execute, P)|Is]).
rule_at(put_y_value_yn_xn, '$'(put_y_value_yn_xn, temp(4), perm(4)),
        ['$'(put_y1y3_deallocate_execute, P)|Is],
        ['$'(put_y1y4_deallocate_execute, P)|Is]).
% Rule 5: facts that end matching constants in A2..A4.
rule_at(get_constant_xn, '$'(get_constant_xn, temp(2), C2), ['$'(get_constant_xn, temp(3), C3),
        '$'(get_constant_xn, temp(4), C4), '$'(proceed)|Is],
        ['$'(get_constant_a2a4_proceed, C2, C3, C4)|Is]).
rule_at(get_constant_xn, '$'(get_constant_xn, temp(2), C2),
        ['$'(get_constant_xn, temp(3), C3), '$'(proceed)|Is],
        ['$'(get_constant_a2a3_proceed, C2, C3)|Is]).
rule_at(get_constant_xn, '$'(get_constant_xn, temp(2), C),
        ['$'(proceed)|Is], ['$'(get_constant_a2_proceed, C)|Is]).
% Rule 6: small immediates.
rule_at(arith_load2_small, '$'(arith_load2_small, short(K)),
        ['$'(arith_add)|Is], ['$'(arith_add_small, short(K))|Is]).
rule_at(arith_load2_small, '$'(arith_load2_small, short(K)),
        ['$'(arith_sub)|Is], ['$'(arith_sub_small, short(K))|Is]) :-
    K >= -32767.
rule_at(arith_load2_small, '$'(arith_load2_small, short(K)),
        ['$'(arith_and)|Is], ['$'(arith_and_small, short(K))|Is]).
rule_at(arith_load2_small, '$'(arith_load2_small, short(K)), ['$'(arith_shift_left)|Is],
        ['$'(arith_shift_left_small, short(K))|Is]) :-
    K >= -31,
    K =< 31.
rule_at(arith_load2_small, '$'(arith_load2_small, short(K)), ['$'(arith_shift_right)|Is],
        ['$'(arith_shift_right_small, short(K))|Is]) :-
    K >= -31,
    K =< 31.
rule_at(arith_add_small, '$'(arith_add_small, short(K)),
        ['$'(Access)|Is], ['$'(At, short(K))|Is]) :-
    access_at(Access, At).
% Rule 8: moves of a register to itself and the no-op.
rule_at(put_x_value_xn_xm, '$'(put_x_value_xn_xm, R, R), Is, Is).
rule_at(get_x_value_xm_xn, '$'(get_x_value_xm_xn, R, R), Is, Is).
rule_at(put_void, '$'(put_void), Is, Is).
% Rule 9: A1 set-ups fused with a call that stays a call (neither a last
% call nor an inline built-in, which rule 3 turns into its instruction).
rule_at(put_constant_xn, '$'(put_constant_xn, temp(1), C), ['$'(call, P, S), Next|Is],
        ['$'(put_constant_a1_call, C, P, S), Next|Is]) :-
    stays_a_call(P, Next).
rule_at(put_unsafe_value_yn_xn, '$'(put_unsafe_value_yn_xn, temp(1), Y), ['$'(call, P, S), Next|Is],
        ['$'(put_unsafe_value_yn_a1_call, Y, P, S), Next|Is]) :-
    stays_a_call(P, Next).
rule_at(put_y_value_yn_xn, '$'(put_y_value_yn_xn, temp(1), Y), ['$'(call, P, S), Next|Is],
        ['$'(put_y_value_yn_a1_call, Y, P, S), Next|Is]) :-
    stays_a_call(P, Next).
% Rule 10: fused endings.
rule_at(cut, '$'(cut), ['$'(deallocate_proceed)|Is], ['$'(cut_deallocate_proceed)|Is]).
rule_at(neck_cut, '$'(neck_cut), ['$'(proceed)|Is], ['$'(neck_cut_proceed)|Is]).
rule_at(check_heap, '$'(check_heap), ['$'(proceed)|Is], ['$'(check_heap_proceed)|Is]).
rule_at(check_heap, '$'(check_heap),
        ['$'(deallocate_proceed)|Is], ['$'(check_heap_deallocate_proceed)|Is]).
% Rule 11: nothing after fail runs until the next label.
rule_at(fail, '$'(fail), [I|Is], ['$'(fail)|Is]) :-
    \+ I = label(_),
    \+ I = '$'(clause_end, _).
% Rule 12: a trust followed by a new choice point is a retry.
rule_at(trust_me, '$'(trust_me, _), ['$'(try_me_else_body, _, L)|Is], ['$'(retry_me_else, L)|Is]).
% Rule 13: two variables of a structure at once.
rule_at(unify_x_variable_xn, '$'(unify_x_variable_xn, A), ['$'(unify_x_variable_xn, B)|Is],
        ['$'(unify_x_variables_xn_xm, A, B)|Is]).

stays_a_call(predicate(Name, Arity, _), Next) :-
    \+ inline_builtin(Name, Arity, _),
    \+ returns(Next).

returns('$'(proceed)).
returns('$'(deallocate_proceed)).

inline_builtin(arg, 3, arg).
inline_builtin(functor, 3, functor).
inline_builtin(ground, 1, ground).
inline_builtin(hash_term, 2, hash_term).
inline_builtin('$Vantrel: compare', 2, compare).
inline_builtin(get0, 1, get0).
inline_builtin(peek_char, 1, peek_char).
inline_builtin(put, 1, put).
inline_builtin(nl, 0, nl).
inline_builtin(skip_line, 0, skip_line).
inline_builtin('$Vantrel: look_for_handler', 0, unwind_to_boundary).
% In the development system the system's skeleton and numbervars routines
% are compiled the same way.
inline_builtin(store_skeleton, 2, store_skeleton) :-
    development.
inline_builtin(skeleton_size, 2, skeleton_size) :-
    development.
inline_builtin(vr_numbervars, 1, vr_numbervars) :-
    development.

access_at(load_byte, load_byte_at).
access_at(load_code, load_code_at).
access_at(load_address_ind, load_address_at).
access_at(load_integer, load_integer_at).
access_at(store_byte, store_byte_at).
access_at(store_code, store_code_at).
access_at(store_address, store_address_at).
access_at(store_integer, store_integer_at).

% Consecutive unify_void items become one unify_void_n with their count.
merge_voids([], []).
merge_voids(['$'(unify_void, 1)|Is0], ['$'(unify_void_n, ns(K))|Is]) :-
    !,
    count_voids(Is0, 1, K, Is1),
    merge_voids(Is1, Is).
merge_voids([I|Is0], [I|Is]) :-
    merge_voids(Is0, Is).

count_voids(['$'(unify_void, 1)|Is0], K0, K, Is) :-
    !,
    K1 is K0 + 1,
    count_voids(Is0, K1, K, Is).
count_voids(Is, K, K, Is).
