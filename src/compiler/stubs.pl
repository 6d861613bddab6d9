% Foreign stubs: one compiled clause that converts between Prolog
% arguments and C values, so that Prolog calls a C, Pascal or Fortran
% function. The items are in the clause compiler's form, built as a nest
% of ','/2 pairs with '*' for an empty place and then flattened. The
% C-entry stubs (c_entry_stubs.pl) share instruction_of/4 and
% flatten_items/2. This file is part of the system's image (the code
% store compiles foreign procedures with it), so it relies on nothing but
% the system and the instruction facts.

% foreign_stub_items(+Spec, +Head, -Items): Spec is primitive or
% foreign(Handle, Language). Fails for an argument specification that fits
% no rule and for more than one return value.
foreign_stub_items(Spec, Head, Items) :-
    stub_language(Spec, Language),
    functor(Head, Name, Arity),
    Head =.. [_|Args],
    foreign_arguments(Args, 1, Language, counts(0, 0, 0, 0, 0), Counts,
                      Inputs, Outputs, Returns),
    Counts = counts(R, A, F, V, O),
    V =< 1,
    length(Returns, NReturns),
    NReturns =< 1,
    return_parts(Returns, Buffer, Return),
    enter_item(Spec, R, O, F, A, Language, Enter),
    heap_item(O, Heap),
    call_item(Spec, Name, Arity, Start, Call),
    proceed_item(Spec, R, Proceed),
    flatten_items((label(Start), Heap, Enter, Buffer, Inputs, Call, Return, Outputs, Proceed),
                  Items).

stub_language(primitive, c).
stub_language(foreign(_, Language), Language) :-
    adjustment(Language, _).

adjustment(c, 0).
adjustment(pascal, -4).
adjustment(fortran, -8).

% foreign_arguments(+Args, +I, +Lang, +C0, -C, -Inputs, -Outputs, -Returns)
foreign_arguments([], _, _, C, C, '*', '*', []).
foreign_arguments([Arg|Args], I, Lang, C0, C, (In, Ins), (Out, Outs), Returns) :-
    nonvar(Arg),
    foreign_argument(Arg, I, Lang, C0, C1, In, Out, Returns, Returns1),
    I1 is I + 1,
    foreign_arguments(Args, I1, Lang, C1, C, Ins, Outs, Returns1).

foreign_argument(+string(N), I, _, C0, C, '$'(foreign_in_string_copy_xn, temp(I), short(N)), '*',
                 Rs, Rs) :-
    !,
    integer(N),
    add_counts(C0, 0, 1, buffer(N), 0, 0, C).
foreign_argument(+T0, I, Lang, C0, C, '$'(Name, temp(I)), '*', Rs, Rs) :-
    !,
    foreign_type(T0, input, Lang, T),
    instruction_of(foreign_in_, T, '_xn', Name),
    term_references(T, R),
    (   T == double
    ->  Words = 2
    ;   Words = 1
    ),
    frame_words(Lang, T, FW),
    add_counts(C0, R, Words, FW, 0, 0, C).
foreign_argument(-term, I, _, C0, C, '$'(foreign_out_term), '$'(foreign_get_term_xn, temp(I)),
                 Rs, Rs) :-
    !,
    add_counts(C0, 1, 1, 0, 0, 1, C).
foreign_argument(-string(N), I, _, C0, C, '$'(foreign_out_buffer, short(N)),
                 '$'(foreign_get_string_buffer_xn, temp(I), short(N)), Rs, Rs) :-
    !,
    integer(N),
    buffer_words(N, W),
    add_counts(C0, 0, 1, 0, 0, W, C).
foreign_argument(-T0, I, Lang, C0, C, Cell, '$'(Name, temp(I)), Rs, Rs) :-
    !,
    foreign_type(T0, output, Lang, T),
    instruction_of(foreign_get_, T, '_xn', Name),
    (   T == double
    ->  Cell = '$'(foreign_out_double_cell),
        Words = 2
    ;   Cell = '$'(foreign_out_cell),
        Words = 1
    ),
    add_counts(C0, 0, 1, 0, 0, Words, C).
foreign_argument([-string(N)], I, _, C0, C, '*', '*', [buffer(N, I)|Rs], Rs) :-
    !,
    integer(N),
    buffer_words(N, W),
    add_counts(C0, 0, 2, 0, 0, W, C).
foreign_argument([-T0], I, Lang, C0, C, '*', '*', [value(T, I)|Rs], Rs) :-
    foreign_type(T0, return, Lang, T),
    add_counts(C0, 0, 0, 0, 1, 0, C).

add_counts(counts(R0, A0, F0, V0, O0), R, A, F, V, O, counts(R1, A1, F1, V1, O1)) :-
    frame_count(F, FW),
    R1 is R0 + R,
    A1 is A0 + A,
    F1 is F0 + FW,
    V1 is V0 + V,
    O1 is O0 + O.

frame_count(buffer(N), W) :-
    !,
    buffer_words(N, W).
frame_count(W, W).

buffer_words(N, W) :-
    W is (N + 3) // 4 + 2.

term_references(term, 1) :-
    !.
term_references(_, 0).

frame_words(pascal, address, 1) :-
    !.
frame_words(fortran, _, 1) :-
    !.
frame_words(_, _, 0).

% foreign_type(+Declared, +Place, +Language, -Type)
foreign_type(T, _, _, _) :-
    var(T),
    !,
    fail.
foreign_type(float, Place, Lang, T) :-
    !,
    float_type(Place, Lang, T).
foreign_type(address(_), _, _, address) :-
    !.
foreign_type(T, _, _, T) :-
    in_list(T, [integer, atom, string, single, double, term, address]).

float_type(input, fortran, single) :-
    !.
float_type(input, _, double).
float_type(return, fortran, single) :-
    !.
float_type(return, _, double).
float_type(output, pascal, double) :-
    !.
float_type(output, _, single).

instruction_of(Prefix, Type, Suffix, Name) :-
    name_concat(Prefix, Type, N1),
    name_concat(N1, Suffix, Name).

return_parts([], '*', '*').
return_parts([buffer(N, I)], '$'(foreign_return_buffer, short(N)),
             '$'(foreign_get_string_buffer_xn, temp(I), short(N))).
return_parts([value(T, I)], '*', '$'(Name, temp(I))) :-
    instruction_of(foreign_return_, T, '_xn', Name).

enter_item(Spec, R, O, F, A, Lang, '$'(Name, offset(R64), offset(O), offset(F), offset(A), short(Adj))) :-
    (   Spec == primitive
    ->  Name = foreign_enter
    ;   Name = foreign_enter_loaded
    ),
    R64 is 64 * R,
    adjustment(Lang, Adj).

heap_item(O, '$'(ensure_heap)) :-
    3 * O >= 255,
    !.
heap_item(_, '*').

call_item(primitive, Name, Arity, Start, '$'(call_foreign, external(Name, Arity), relative(Start, _))) :-
    !.
call_item(foreign(Handle, _), _, _, Start,
          '$'(call_foreign_loaded, foreign(Handle), relative(Start, _))).

proceed_item(primitive, 0, '$'(foreign_proceed)) :-
    !.
proceed_item(_, 0, '$'(foreign_proceed_loaded)) :-
    !.
proceed_item(primitive, R, '$'(foreign_release_proceed_2, offset(R))) :-
    !.
proceed_item(_, R, '$'(foreign_release_proceed, offset(R))).

% flatten_items(+Nest, -Items): the items of a ','/2 nest in order,
% without the '*' places.
flatten_items(Nest, Items) :-
    flatten_items(Nest, Items, []).

flatten_items('*', Is, Is) :-
    !.
flatten_items((A, B), Is0, Is) :-
    !,
    flatten_items(A, Is0, Is1),
    flatten_items(B, Is1, Is).
flatten_items(Item, [Item|Is], Is).
