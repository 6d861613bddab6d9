% Inline arithmetic: X is E, the arithmetic comparisons and the stores of
% assign/2 evaluate into the accumulator pair. A variable operand is an
% afirst or alater occurrence, a number an immediate by size, an
% intermediate value that must be kept a spill into a fresh temporary.
% Used by goals.pl.

% arith_comparison(?Goal, ?Instruction, ?Left, ?Right)
arith_comparison(A =:= B, arith_eq, A, B).
arith_comparison(A =\= B, arith_ne, A, B).
arith_comparison(A < B, arith_lt, A, B).
arith_comparison(A >= B, arith_ge, A, B).
arith_comparison(A > B, arith_gt, A, B).
arith_comparison(A =< B, arith_le, A, B).

% arith_goal(+Goal, +Mode, -Code, +V0, -V): Code is the atom call when the
% goal must be compiled as a call after all.
arith_goal(X is E, _, Code, V0, V) :-
    \+ internal_compare(E),
    !,
    fold(E, F),
    (   expression_code(F, first, C1, V0, V1)
    ->  result_code(X, C2, V1, V, Ok),
        (   Ok == yes
        ->  append(C1, C2, Code)
        ;   warn_at_position(invalid_arithmetic_goal(X is E)),
            Code = call
        )
    ;   Code = call,
        V = V0
    ).
arith_goal(G, Mode, Code, V0, V) :-
    arith_comparison(G, Instruction, A, B),
    fold(A, FA),
    fold(B, FB),
    (   FB == 0,
        expression_code(FA, first, C1, V0, V)
    ->  name_concat(Instruction, '_zero', Name),
        comparison_item(Mode, Name, Item),
        append(C1, [i(Item)], Code)
    ;   pair_code(FA, FB, C1, V0, V)
    ->  comparison_item(Mode, Instruction, Item),
        append(C1, [i(Item)], Code)
    ;   Code = call,
        V = V0
    ).

% assign(Lhs, E) and, in the development system, Lhs := E: the address
% inside Lhs in the first accumulator, the value of E in the second, then
% the store instruction of Lhs's width. A bound Lhs that names no place
% gives a warning and a call of call/1 (meta_call); assign/2 with an
% unbound Lhs is a plain call.
arith_goal(assign(Lhs, E), _, Code, V0, V) :-
    \+ Lhs = '$var'(_),
    !,
    store_code(assign(Lhs, E), Lhs, E, Code, V0, V).
arith_goal(Lhs := E, _, Code, V0, V) :-
    development,
    !,
    store_code(Lhs := E, Lhs, E, Code, V0, V).
% fetch_atom(A, X): the atom word at address A, checked, stored raw into
% X (or compared with the atom X).
arith_goal(fetch_atom(A, X), _, Code, V0, V) :-
    !,
    (   atom_result_code(X, C2)
    ->  fold(A, FA),
        (   expression_code(FA, first, C1, V0, V)
        ->  append(C1, [i('$'(fetch_atom))|C2], Code)
        ;   Code = call,
            V = V0
        )
    ;   warn_at_position(invalid_arithmetic_goal(fetch_atom(A, X))),
        Code = call,
        V = V0
    ).
% store_atom(A, X): the atom word of X stored at address A.
arith_goal(store_atom(A, X), _, Code, V0, V) :-
    !,
    (   atom_operand_code(X, C2)
    ->  fold(A, FA),
        (   expression_code(FA, first, C1, V0, V)
        ->  append(C1, C2, C3),
            append(C3, [i('$'(store_atom))], Code)
        ;   Code = call,
            V = V0
        )
    ;   warn_at_position(invalid_store_atom_goal(store_atom(A, X))),
        Code = call,
        V = V0
    ).

store_code(G, Lhs, E, Code, V0, V) :-
    (   store_operation(Lhs, A, Instruction)
    ->  fold(A, FA),
        fold(E, FE),
        (   pair_code(FA, FE, C1, V0, V)
        ->  append(C1, [i('$'(Instruction))], Code)
        ;   Code = meta_call,
            V = V0
        )
    ;   warn_at_position(invalid_arithmetic_goal(G)),
        Code = meta_call,
        V = V0
    ).

atom_result_code('$var'(N), [o(atom_store, N)]) :-
    !.
atom_result_code(X, [i('$'(atom_eq_constant, constant(X)))]) :-
    atom_constant(X).

atom_operand_code('$var'(N), [o(atom_later, N)]) :-
    !.
atom_operand_code(X, [i('$'(atom_load2_constant, constant(X)))]) :-
    atom_constant(X).

atom_constant(X) :-
    atom(X),
    !.
atom_constant([]).

% arith_inline(+Goal): Goal compiles to inline code (no call), so it does
% not end a chunk nor need an environment.
arith_inline(X is E) :-
    !,
    \+ internal_compare(E),
    valid_result(X),
    valid_expression(E).
arith_inline(G) :-
    arith_comparison(G, _, A, B),
    !,
    valid_expression(A),
    valid_expression(B).
arith_inline(assign(Lhs, E)) :-
    !,
    valid_store(Lhs, E).
arith_inline(Lhs := E) :-
    !,
    development,
    valid_store(Lhs, E).
arith_inline(fetch_atom(A, X)) :-
    !,
    valid_expression(A),
    (   X = '$var'(_)
    ->  true
    ;   atom_constant(X)
    ).
arith_inline(store_atom(A, X)) :-
    valid_expression(A),
    (   X = '$var'(_)
    ->  true
    ;   atom_constant(X)
    ).

valid_store(Lhs, E) :-
    nonvar(Lhs),
    store_operation(Lhs, A, _),
    valid_expression(A),
    valid_expression(E).

% valid_result(+X): what X is E can store its value into or compare with.
valid_result('$var'(_)) :-
    !.
valid_result(X) :-
    fixnum_integer(X),
    !.
valid_result(X) :-
    float(X).

% valid_expression(+E): E compiles to inline code (expression_code/5
% succeeds for it).
valid_expression(E) :-
    var(E),
    !,
    fail.
valid_expression('$var'(_)) :-
    !.
valid_expression(K) :-
    number(K),
    !,
    (   fixnum_integer(K)
    ->  true
    ;   float(K)
    ).
valid_expression([X]) :-
    !,
    valid_expression(X).
valid_expression(A) :-
    atom(A),
    !.
valid_expression(E) :-
    unary_operation(E, X, _),
    !,
    valid_expression(X).
valid_expression(E) :-
    binary_operation(E, A, B, _),
    valid_expression(A),
    valid_expression(B).

% store_operation(?Lhs, ?Address, ?Instruction)
store_operation(unsigned_8_at(A), A, store_byte).
store_operation(integer_8_at(A), A, store_signed_byte).
store_operation(unsigned_16_at(A), A, store_code).
store_operation(integer_16_at(A), A, store_signed_code).
store_operation(integer_at(A), A, store_integer).
store_operation(address_at(A), A, store_address).
store_operation(single_at(A), A, store_single).
store_operation(double_at(A), A, store_double_at_address).

comparison_item(general, Name, '$'(Name)).
comparison_item(evaluable(L), Name, '$'(Else, relative(L, _))) :-
    name_concat(Name, '_else', Else).

result_code('$var'(N), [o(store, N)], V, V, yes) :-
    !.
result_code(X, [i('$'(arith_eq_small, short(X)))], V, V, yes) :-
    short_integer(X),
    !.
result_code(X, [i('$'(arith_eq_constant, integer(X)))], V, V, yes) :-
    fixnum_integer(X),
    !.
result_code(X, [i('$'(store_double, double(_, _, X)))], V, V, yes) :-
    float(X),
    !.
result_code(_, [], V, V, no).

% expression_code(+E, +Place, -Code, +V0, -V): E into the first or the
% second accumulator. Fails (after a warning) for an invalid operand.
expression_code('$var'(N), first, [o(afirst, N)], V, V) :-
    !.
expression_code('$var'(N), later, [o(alater, N)], V, V) :-
    !.
expression_code(K, Place, [i(Item)], V, V) :-
    number(K),
    !,
    constant_load(K, Place, Item).
expression_code([X], Place, Code, V0, V) :-
    !,
    expression_code(X, Place, Code, V0, V).
expression_code(A, Place, [i(Item)], V, V) :-
    atom(A),
    !,
    pseudo_load(Place, A, Item).
expression_code(E, first, Code, V0, V) :-
    unary_operation(E, X, Instruction),
    !,
    expression_code(X, first, C1, V0, V),
    append(C1, [i('$'(Instruction))], Code).
expression_code(E, first, Code, V0, V) :-
    binary_operation(E, A, B, Instruction),
    !,
    pair_code(A, B, C1, V0, V),
    append(C1, [i('$'(Instruction))], Code).
expression_code(E, later, Code, V0, V) :-
    compound(E),
    !,
    T = V0,
    V1 is V0 + 1,
    expression_code(E, first, C1, V1, V),
    append(C1, [o(spill, T), o(alater, T)], Code).
expression_code(E, _, _, _, _) :-
    warn_at_position(bad_operand(E)),
    fail.

% pair_code(+A, +B, -Code, +V0, -V): A in the first accumulator and B in
% the second.
pair_code(A, B, Code, V0, V) :-
    simple_operand(B),
    !,
    expression_code(A, first, C1, V0, V1),
    expression_code(B, later, C2, V1, V),
    append(C1, C2, Code).
pair_code(A, B, Code, V0, V) :-
    simple_operand(A),
    !,
    expression_code(B, first, C1, V0, V1),
    expression_code(A, later, C2, V1, V),
    append(C1, C2, C3),
    append(C3, [i('$'(arith_swap))], Code).
pair_code(A, B, Code, V0, V) :-
    T = V0,
    V1 is V0 + 1,
    expression_code(A, first, C1, V1, V2),
    expression_code(B, first, C2, V2, V),
    append(C1, [o(spill, T)|C2], C3),
    append(C3, [o(alater, T), i('$'(arith_swap))], Code).

simple_operand('$var'(_)) :-
    !.
simple_operand(X) :-
    atomic(X).

constant_load(K, first, '$'(arith_load_small, short(K))) :-
    short_integer(K),
    !.
constant_load(K, later, '$'(arith_load2_small, short(K))) :-
    short_integer(K),
    !.
constant_load(K, first, '$'(arith_load_constant, integer(K))) :-
    fixnum_integer(K),
    !.
constant_load(K, later, '$'(arith_load2_constant, integer(K))) :-
    fixnum_integer(K),
    !.
constant_load(K, first, '$'(arith_load_float, double(_, _, K))) :-
    float(K),
    !.
constant_load(K, later, '$'(arith_load2_float, double(_, _, K))) :-
    float(K).

pseudo_load(first, A, '$'(load_address, pseudo(A))).
pseudo_load(later, A, '$'(load_address2, pseudo(A))).

short_integer(K) :-
    integer(K),
    K >= -32768,
    K =< 32767.

% The lower bound is written as a difference: the system's reader takes the
% digits of a negative number before its sign, and 2147483648 alone does
% not fit in 32 bits.
fixnum_integer(K) :-
    integer(K),
    K >= -2147483647 - 1,
    K =< 2147483647.

unary_operation(-(X), X, arith_neg).
unary_operation(\(X), X, arith_not).
unary_operation(abs(X), X, arith_abs).
unary_operation(float(X), X, float).
unary_operation(integer(X), X, arith_integer).
unary_operation(trunc(X), X, arith_integer).
unary_operation(address_at(X), X, load_address_ind).
unary_operation(unsigned_8_at(X), X, load_byte).
unary_operation(unsigned_16_at(X), X, load_code).
unary_operation(integer_at(X), X, load_integer).
unary_operation(integer_8_at(X), X, load_signed_byte).
unary_operation(integer_16_at(X), X, load_signed_code).
unary_operation(single_at(X), X, load_single).
unary_operation(double_at(X), X, load_double).

binary_operation(A + B, A, B, arith_add).
binary_operation(A - B, A, B, arith_sub).
binary_operation(A * B, A, B, arith_mul).
binary_operation(A / B, A, B, arith_div).
binary_operation(A // B, A, B, arith_int_div).
binary_operation(div(A, B), A, B, arith_int_div).
binary_operation(A mod B, A, B, arith_mod).
binary_operation(max(A, B), A, B, arith_max).
binary_operation(min(A, B), A, B, arith_min).
binary_operation(\(A, B), A, B, arith_xor).
binary_operation(xor(A, B), A, B, arith_xor).
binary_operation(A /\ B, A, B, arith_and).
binary_operation(A \/ B, A, B, arith_or).
binary_operation(A << B, A, B, arith_shift_left).
binary_operation(A >> B, A, B, arith_shift_right).

% fold(+E, -F): in the development system, integer sub-expressions whose
% operands are all integers are replaced by their value.
fold(E, E) :-
    \+ development,
    !.
fold(E, E) :-
    \+ compound(E),
    !.
fold('$var'(N), '$var'(N)) :-
    !.
fold(E, F) :-
    E =.. [Op|Args],
    fold_list(Args, FArgs),
    E1 =.. [Op|FArgs],
    (   foldable(Op, FArgs),
        on_exception(_, folded_value(E1, F0), fail),
        fixnum_integer(F0)
    ->  F = F0
    ;   F = E1
    ).

% folded_value(+E, -V): the value E has when the machine evaluates it:
% mod is the remainder with the sign of the dividend, and a shift count
% outside 0..31 is left to the machine (it counts modulo 32); these
% differ from the host's arithmetic, so they are computed here.
folded_value(A mod B, V) :-
    !,
    V is A - (A // B) * B.
folded_value(A << B, V) :-
    !,
    B >= 0,
    B < 32,
    V is A << B.
folded_value(A >> B, V) :-
    !,
    B >= 0,
    B < 32,
    V is A >> B.
folded_value(E, V) :-
    V is E.

fold_list([], []).
fold_list([A|As], [F|Fs]) :-
    fold(A, F),
    fold_list(As, Fs).

foldable(Op, Args) :-
    foldable_operation(Op),
    all_integers(Args).

foldable_operation(+).
foldable_operation(-).
foldable_operation(*).
foldable_operation(//).
foldable_operation(mod).
foldable_operation(/\).
foldable_operation(\/).
foldable_operation(<<).
foldable_operation(>>).

all_integers([]).
all_integers([X|Xs]) :-
    integer(X),
    all_integers(Xs).
