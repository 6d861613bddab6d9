% Register-specialised instruction selection: a general instruction whose
% register operand names a fast register (index 1 to 4) becomes the form
% for that register, which drops the operand. The forms of a family are the
% rows just before its general row (single-register families: 5 rows;
% double-register families: 25 rows, outer index first). Relies on the
% generated facts opcode/2, single_register_instruction/1 and
% double_register_instruction/1.

% select_item(+Item, -Selected): label(L) stays; '$'(Name, Ops...) becomes
% op(VirtualOpcode, Ops1).
select_item(label(L), label(L)) :-
    !.
select_item(Item, op(V, Ops)) :-
    functor(Item, '$', N),
    N > 0,
    arg(1, Item, Name0),
    item_operands(2, N, Item, Ops0),
    general_form(Name0, Ops0, Name, Ops1),
    (   opcode(Name, V0)
    ->  true
    ;   raise_exception(unknown_instruction(Name))
    ),
    specialise(Name, V0, Ops1, V, Ops).

% item_operands(+I, +N, +Item, -Ops): the arguments I..N of Item (taken
% one by one: building the whole argument list with =.. costs more).
item_operands(I, N, _, []) :-
    I > N,
    !.
item_operands(I, N, Item, [Op|Ops]) :-
    arg(I, Item, Op),
    I1 is I + 1,
    item_operands(I1, N, Item, Ops).

% A move from an argument register into a temporary is a put_x_value.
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
