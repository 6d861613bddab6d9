% Register-specialised instruction selection: a general instruction whose
% register operand names a fast register (index 1 to 4) becomes the form
% for that register, which drops the operand. The forms of a family are the
% rows just before its general row (single-register families: 5 rows;
% double-register families: 25 rows, outer index first). Relies on the
% generated facts opcode/2, single_register_instruction/1 and
% double_register_instruction/1.

% select_item(+Item, -Selected): label(L) stays; '$'(Name, Ops...) becomes
% op(VirtualOpcode, Ops1). The item's form (label/1 or '$' with its
% arity) is the first argument's index, so an item is taken apart by its
% clause head, without a choice point.
select_item(label(L), label(L)).
select_item('$'(Name), Selected) :-
    select_named(Name, [], Selected).
select_item('$'(Name, A), Selected) :-
    select_named(Name, [A], Selected).
select_item('$'(Name0, A, B), Selected) :-
    general_form(Name0, [A, B], Name, Ops),
    select_named(Name, Ops, Selected).
select_item('$'(Name, A, B, C), Selected) :-
    select_named(Name, [A, B, C], Selected).
select_item('$'(Name, A, B, C, D), Selected) :-
    select_named(Name, [A, B, C, D], Selected).
select_item('$'(Name, A, B, C, D, E), Selected) :-
    select_named(Name, [A, B, C, D, E], Selected).
select_item('$'(Name, A, B, C, D, E, F), Selected) :-
    select_named(Name, [A, B, C, D, E, F], Selected).
select_item('$'(Name, A, B, C, D, E, F, G), Selected) :-
    select_named(Name, [A, B, C, D, E, F, G], Selected).

select_named(Name, Ops0, op(V, Ops)) :-
    (   opcode(Name, V0)
    ->  true
    ;   raise_exception(unknown_instruction(Name))
    ),
    specialise(Name, V0, Ops0, V, Ops).

% A move from an argument register into a temporary is a put_x_value
% (an item with two operands; select_item/2 asks for those only).
general_form(get_Ai_variable_Xn, [A, X], put_x_value_xn_xm, [X, A]) :-
    !.
general_form(Name, Ops, Name, Ops).

specialise(Name, V0, [Op|Ops], V, Ops) :-
    single_register_instruction(Name),
    reg_index(Op, I),
    !,
    V is V0 - 10 + I.
specialise(Name, V0, [Op1, Op2|Ops], V, Rest) :-
    double_register_instruction(Name),
    !,
    (   reg_index(Op1, I1)
    ->  (   reg_index(Op2, I2)
        ->  V is V0 + 5 * I1 + I2 - 60,
            Rest = Ops
        ;   V is V0 + 5 * I1 - 50,
            Rest = [Op2|Ops]
        )
    ;   reg_index(Op2, I2)
    ->  V is V0 + I2 - 10,
        Rest = [Op1|Ops]
    ;   V = V0,
        Rest = [Op1, Op2|Ops]
    ).
specialise(_, V, Ops, V, Ops).

% reg_index(+Operand, -I): twice the register number of a fast register.
reg_index(Operand, I) :-
    register_operand(Operand, N),
    N < 5,
    I is 2 * N.

register_operand(temp(N), N).
register_operand(perm(N), N).
register_operand(carg(N), N).
register_operand(ns(N), N).
