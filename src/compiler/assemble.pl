% The assembler's sizing pass and the item stream of a clause. Each item
% is register-specialised (select.pl) and laid out from offset 0 of the
% clause code: the opcode (its padded form, with a 16-bit filler, when the
% first 32-bit operand would otherwise not be 4-byte aligned), then each
% operand by its size; labels take the offset where they stand; boxed
% constants are laid out after the clause end and a box_marker word. The
% clause code starts on a 4-byte boundary, so the layout holds wherever the
% clause is placed.
%
% The stream of one clause is a list of records that the C++ replay turns
% into code words:
%   op(V, Padded)   virtual opcode V (unpadded), Padded = 1 for the padded
%                   form (the filler follows)
%   h(N)            a 16-bit word
%   w(N)            a raw 32-bit word
%   atom(A), functor(A, N), proc(Name, Arity, Module), small(N)
%                   a 32-bit symbol or small-integer word
%   pseudo(Name), external(Name, Code), opcode(Name)
%                   32-bit words the loader resolves
%   foreign(Name)   the call handle of a loaded foreign function (code
%                   written at run time only)
%   box(D)          a reference to the box D bytes after this word
%   box_integer(N), box_float(F)
%                   the boxes, after the box marker

% assemble_clause(+Items, -Records, -Size): Size is the code size in bytes.
assemble_clause(Items, Records, Size) :-
    select_items(Items, Selected),
    layout(Selected, 0, End, Laid, Boxes),
    boxes_layout(Boxes, End, Size, BoxRecords),
    records(Laid, Records, BoxRecords),
    (   Size > 32768
    ->  raise_exception(assemble_error(representation_error))
    ;   true
    ).

select_items([], []).
select_items([I|Is], [S|Ss]) :-
    select_item(I, S),
    select_items(Is, Ss).

% layout(+Selected, +Pos, -End, -Laid, -Boxes): binds labels and relative
% bases, decides padding (op(V, Ops, Pad) in Laid) and collects boxes.
layout(Is, P, End, Laid, Boxes) :-
    layout(Is, P, End, Laid, Boxes, []).

layout([], P, P, [], Boxes, Boxes).
layout([I|Is], P, End, Laid, Boxes0, Boxes) :-
    layout_item(I, Is, P, End, Laid, Boxes0, Boxes).

% layout_item(+Item, +Is, +P, -End, -Laid, -Boxes, ?Tail): a label or an
% op/2 (indexed).
layout_item(label(L), Is, P, End, Laid, Boxes0, Boxes) :-
    L = P,
    layout(Is, P, End, Laid, Boxes0, Boxes).
layout_item(op(V, Ops), Is, P, End, [op(V, Ops, Pad)|Laid], Boxes0, Boxes) :-
    padding(Ops, P, Pad),
    P1 is P + 2 + 2 * Pad,
    operands_layout(Ops, P1, P2, Boxes0, Boxes1),
    layout(Is, P2, End, Laid, Boxes1, Boxes).

% padding(+Ops, +P, -Pad): 1 when the first 32-bit operand, placed after
% an opcode at P, would not be 4-byte aligned.
padding(Ops, P, Pad) :-
    first_wide_offset(Ops, 2, Offset),
    (   Offset < 0
    ->  Pad = 0
    ;   (P + Offset) mod 4 =:= 0
    ->  Pad = 0
    ;   Pad = 1
    ).

% first_wide_offset(+Ops, +Offset0, -Offset): the offset of the first
% 32-bit operand from the opcode, -1 when there is none.
first_wide_offset([], _, -1).
first_wide_offset([Op|Ops], Offset0, Offset) :-
    operand_size(Op, S),
    (   S =:= 4
    ->  Offset = Offset0
    ;   Offset1 is Offset0 + S,
        first_wide_offset(Ops, Offset1, Offset)
    ).

operands_layout([], P, P, Bs, Bs).
operands_layout([Op|Ops], P0, P, Bs0, Bs) :-
    operand_place(Op, P0, S, Bs0, Bs1),
    P1 is P0 + S,
    operands_layout(Ops, P1, P, Bs1, Bs).

% operand_place(+Op, +P, -Size, -Boxes, ?Tail): Op's size; a relative
% operand's base is its own place, a boxed constant's box is collected.
operand_place(relative(_, Base), P, 2, Bs, Bs) :-
    Base = P.
operand_place(fixnum(Kind, Box, V), P, 4, Bs0, Bs) :-
    (   Kind = integer,
        Box = box(P, At)
    ->  Bs0 = [box(integer, At, V)|Bs]
    ;   Bs0 = Bs
    ).
operand_place(double(Kind, Box, V), P, 4, Bs0, Bs) :-
    (   Kind = float,
        Box = box(P, At)
    ->  Bs0 = [box(float, At, V)|Bs]
    ;   Bs0 = Bs
    ).
operand_place(short(_), _, 2, Bs, Bs).
operand_place(offset(_), _, 2, Bs, Bs).
operand_place(temp(_), _, 2, Bs, Bs).
operand_place(perm(_), _, 2, Bs, Bs).
operand_place(carg(_), _, 2, Bs, Bs).
operand_place(ns(_), _, 2, Bs, Bs).
operand_place(nargs(_), _, 2, Bs, Bs).
operand_place(constant(_), _, 4, Bs, Bs).
operand_place(integer(_), _, 4, Bs, Bs).
operand_place(opcode(_), _, 4, Bs, Bs).
operand_place(pseudo(_), _, 4, Bs, Bs).
operand_place(predicate(_, _, _), _, 4, Bs, Bs).
operand_place(external(_, _), _, 4, Bs, Bs).
operand_place(foreign(_), _, 4, Bs, Bs).
operand_place(functor(_), _, 4, Bs, Bs).
operand_place(thisproc, _, 4, Bs, Bs).

operand_size(relative(_, _), 2).
operand_size(short(_), 2).
operand_size(offset(_), 2).
operand_size(temp(_), 2).
operand_size(perm(_), 2).
operand_size(carg(_), 2).
operand_size(ns(_), 2).
operand_size(nargs(_), 2).
operand_size(constant(_), 4).
operand_size(integer(_), 4).
operand_size(fixnum(_, _, _), 4).
operand_size(double(_, _, _), 4).
operand_size(opcode(_), 4).
operand_size(pseudo(_), 4).
operand_size(predicate(_, _, _), 4).
operand_size(external(_, _), 4).
operand_size(foreign(_), 4).
operand_size(functor(_), 4).
operand_size(thisproc, 4).

% boxes_layout(+Boxes, +End, -Size, -Records): after the clause end, the
% box marker word and the boxes from the next 4-byte boundary.
boxes_layout([], End, End, []) :-
    !.
boxes_layout(Boxes, End, Size, [op(V, 0)|Records]) :-
    opcode(box_marker, V),
    (   End mod 4 =:= 0
    ->  Records = [h(0)|Records1],
        Start is End + 4
    ;   Records = Records1,
        Start is End + 2
    ),
    place_boxes(Boxes, Start, Size, Records1).

place_boxes([], P, P, []).
place_boxes([box(Kind, At, V)|Bs], P, Size, [Record|Rs]) :-
    At = P,
    box_record(Kind, V, Record, S),
    P1 is P + S,
    place_boxes(Bs, P1, Size, Rs).

box_record(integer, V, box_integer(V), 8).
box_record(float, V, box_float(V), 12).

% register_offset(+N, -Offset): the offset of register N in the emulator's
% register frame: XN at 4 * (513 - N); the fast argument registers A1..A4
% have their own words from 2076 on, so a temp(1) .. temp(4) operand left in
% a general form addresses them and not the X words below them.
register_offset(N, Offset) :-
    N < 5,
    !,
    Offset is 2076 + 4 * (N - 1).
register_offset(N, Offset) :-
    Offset is 4 * (513 - N).

% records(+Laid, -Records, ?Tail): after layout every label and base is
% bound.
records([], Rs, Rs).
records([op(V, Ops, Pad)|Is], [op(V, Pad)|Rs0], Rs) :-
    operand_records(Ops, Rs0, Rs1),
    records(Is, Rs1, Rs).

operand_records([], Rs, Rs).
operand_records([Op|Ops], [R|Rs0], Rs) :-
    operand_record(Op, R),
    operand_records(Ops, Rs0, Rs).

operand_record(relative(L, Base), h(D)) :-
    D is L - Base.
operand_record(short(N), h(N)).
operand_record(offset(N), h(B)) :-
    B is 4 * N.
operand_record(temp(N), h(B)) :-
    register_offset(N, B).
operand_record(perm(N), h(B)) :-
    B is 4 * (N + 2).
operand_record(carg(N), h(B)) :-
    B is 4 * (N + 5).
operand_record(ns(N), h(B)) :-
    B is 4 * N.
operand_record(nargs(N), h(B)) :-
    B is 4 * N.
operand_record(constant(C), R) :-
    constant_record(C, R).
operand_record(integer(N), w(N)).
operand_record(fixnum(_, box(P, At), _), box(D)) :-
    D is At - P.
operand_record(double(_, box(P, At), _), box(D)) :-
    D is At - P.
operand_record(opcode(Name), opcode(Name)).
operand_record(pseudo(Name), pseudo(Name)).
operand_record(predicate(N, A, M), proc(N, A, M)).
operand_record(external(N, C), external(N, C)).
operand_record(foreign(H), foreign(H)).
operand_record(functor(N/A), functor(N, A)).
operand_record(thisproc, w(0)).

constant_record(C, small(C)) :-
    integer(C),
    !.
constant_record(C, atom(C)).
