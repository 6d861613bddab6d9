% format.pl: formatted output, module format. format_body/3 parses the whole
% control string into items grouped into column segments, writes them on
% the current output (measuring on a null stream the segments whose fill
% points need their width), then raises the first error noted on the way,
% so that everything parsed before an error is written.
%
% Items: lit(C) a character; dir(D, N, Arg) the directive D with its numeric
% argument N and the argument it took; fill(C) a fill point of character C;
% stop(column, N) and stop(plus, N) the column stops. Noted errors: none,
% 501 wrong number of arguments, 503 bad control string, 504 text past a
% column stop (nothing raised), 505 bad radix, wrong_type(Type, D, Culprit).
%
% Relies on: the system's term output (write/1, writeq/1, print/1,
% write_canonical/1), put/1, nl/0, current_output/1, set_output/1,
% line_position/2, open_null_stream/1, close/1, number_codes/2, the foreign
% stub format_float/3 and raise_exception/1, on_exception/3.

:- module(format, [format/2, format_body/3]).

format(Control, Arguments) :-
    format_body(Control, Arguments, format(Control, Arguments)).

% format_body(+Control, +Arguments, +Goal): the work runs in a branch that
% failure undoes, so no bindings are left; errors are raised from inside it.
format_body(Control, Arguments, Goal) :-
    format_work(Control, Arguments, Goal),
    fail.
format_body(_, _, _).

format_work(Control, Arguments, Goal) :-
    control_codes(Control, Codes, Goal),
    argument_list(Arguments, Args),
    parse(Codes, Args, Items, none, E1),
    segments(Items, Segments),
    on_exception(X, write_segments(Segments, E1, E), output_error(X, Goal)),
    raise_noted(E, Codes, Arguments, Goal).

% output_error(+Exception, +Goal): a write the stream refused while the
% items were written is raised as the error of the format call, not of the
% put/1, nl/0 or write/1 that met it; any other exception passes unchanged.
output_error(permission_error(_, write, stream, S, Message), Goal) :-
    !,
    system:raise_exception(permission_error(Goal, write, stream, S, Message)).
output_error(X, _) :-
    system:raise_exception(X).

% control_codes(+Control, -Codes, +Goal): an atom's codes, or a proper list
% of codes 1..255; anything else is a bad control string.
control_codes(Control, Codes, _) :-
    atom(Control),
    !,
    system:atom_chars(Control, Codes).
control_codes(Control, Control, _) :-
    code_list(Control),
    !.
control_codes(Control, _, Goal) :-
    system:raise_exception(domain_error(Goal, 1, 'control string', Control, 0)).

code_list(L) :-
    nonvar(L),
    code_list1(L).

code_list1([]).
code_list1([C|Cs]) :-
    integer(C),
    C >= 1,
    C =< 255,
    nonvar(Cs),
    code_list1(Cs).

argument_list(A, L) :-
    (   A == []
    ->  L = []
    ;   nonvar(A),
        A = [_|_]
    ->  L = A
    ;   L = [A]
    ).

note(_, E0, E) :-
    E0 \== none,
    !,
    E = E0.
note(E, _, E).

% ---------------------------------------------------------------------------
% Parsing

% parse(+Codes, +Args, -Items, +E0, -E)
parse([], Args, [], E0, E) :-
    (   Args == []
    ->  E = E0
    ;   note(501, E0, E)
    ).
parse([0'~|Cs], Args, Items, E0, E) :-
    !,
    parse_directive(Cs, Args, Items, E0, E).
parse([10|Cs], Args, [dir(0'n, 1, none)|Items], E0, E) :-
    !,
    parse(Cs, Args, Items, E0, E).
parse([C|Cs], Args, [lit(C)|Items], E0, E) :-
    parse(Cs, Args, Items, E0, E).

parse_directive(Cs, Args, Items, E0, E) :-
    numeric_argument(Cs, Args, N, Cs1, Args1, How, E0, E1),
    parse_after_numeric(How, N, Cs1, Args1, Items, E1, E).

% numeric_argument(+Codes, +Args, -N, -Codes1, -Args1, -How, +E0, -E):
% How is given, none, fill(C) for a backquoted fill character, or stop when
% the parse ends here.
numeric_argument([C|Cs], Args, N, Cs1, Args, How, E0, E) :-
    digit(C),
    !,
    digits(Cs, C, 0, N0, Cs1),
    (   N0 >= 0
    ->  N = N0,
        How = given,
        E = E0
    ;   N = 0,
        How = stop,
        note(503, E0, E)
    ).
numeric_argument([0'*|Cs], [], 0, Cs, [], stop, E0, E) :-
    !,
    note(501, E0, E).
numeric_argument([0'*|Cs], [A|As], N, Cs, Args1, given, E0, E) :-
    !,
    (   integer(A),
        A >= 0
    ->  N = A,
        Args1 = As,
        E = E0
    ;   N = 0,
        Args1 = [],
        note(wrong_type(integer, 0'*, A), E0, E)
    ).
numeric_argument([0'`, C, 0't|Cs], Args, C, Cs, Args, fill, E, E) :-
    !.
numeric_argument([0'`|Cs], Args, 0, Cs, Args, stop, E0, E) :-
    !,
    note(503, E0, E).
numeric_argument(Cs, Args, 0, Cs, Args, none, E, E).

digit(C) :-
    C >= 0'0,
    C =< 0'9.

% digits(+Codes, +D, +N0, -N, -Rest): the number whose digits are D and
% those at the front of Codes; -1 when it passes the largest integer.
digits([C|Cs], D, N0, N, Rest) :-
    digit(C),
    !,
    next_digit(N0, D, N1),
    digits(Cs, C, N1, N, Rest).
digits(Cs, D, N0, N, Cs) :-
    next_digit(N0, D, N).

next_digit(N0, _, -1) :-
    N0 < 0,
    !.
next_digit(N0, D, N) :-
    V is D - 0'0,
    (   N0 > (2147483647 - V) // 10
    ->  N = -1
    ;   N is N0 * 10 + V
    ).

parse_after_numeric(stop, _, _, _, [], E, E).
parse_after_numeric(fill, C, Cs, Args, [fill(C)|Items], E0, E) :-
    parse(Cs, Args, Items, E0, E).
parse_after_numeric(given, N, Cs, Args, Items, E0, E) :-
    parse_directive_char(Cs, given, N, Args, Items, E0, E).
parse_after_numeric(none, N, Cs, Args, Items, E0, E) :-
    parse_directive_char(Cs, none, N, Args, Items, E0, E).

parse_directive_char([D|Cs], How, N, Args, Items, E0, E) :-
    directive(D, Takes, Numeric, Default),
    \+ ( How == given, Numeric == no ),
    !,
    (   How == given
    ->  N1 = N
    ;   N1 = Default
    ),
    directive_item(Takes, D, N1, Args, Item, Args1, E0, E1, Go),
    (   Go == stop
    ->  Items = [],
        E = E1
    ;   Items = [Item|Items1],
        parse(Cs, Args1, Items1, E1, E)
    ).
parse_directive_char(_, _, _, _, [], E0, E) :-
    note(503, E0, E).

% directive_item(+Takes, +D, +N, +Args, -Item, -Args1, +E0, -E, -Go)
directive_item(no, D, N, Args, Item, Args, E, E, go) :-
    plain_item(D, N, Item).
directive_item(Type, _, _, [], _, [], E0, E, stop) :-
    Type \== no,
    note(501, E0, E).
directive_item(Type, D, N, [A|As], dir(D, N, V), Args1, E0, E, go) :-
    Type \== no,
    (   argument_fits(Type, A, V0)
    ->  V = V0,
        Args1 = As,
        E = E0
    ;   zero_value(Type, V),
        Args1 = [],
        type_name(Type, Name),
        note(wrong_type(Name, D, A), E0, E)
    ).

% The value that stands in for an argument of the wrong type, and the type
% an error names.
zero_value(number, 0.0) :-
    !.
zero_value(_, 0).

type_name(code, integer) :-
    !.
type_name(T, T).

plain_item(0't, N, fill(N)) :-
    !.
plain_item(0'|, N, stop(column, N)) :-
    !.
plain_item(0'+, N, stop(plus, N)) :-
    !.
plain_item(D, N, dir(D, N, none)).

% directive(?Char, ?ArgumentType, ?TakesNumeric, ?Default): ArgumentType no
% for a directive that takes no argument.
directive(0'a, atom, yes, 0).
directive(0'c, code, yes, 1).
directive(0'd, integer, yes, 0).
directive(0'D, integer, yes, 0).
directive(0'e, number, yes, 6).
directive(0'E, number, yes, 6).
directive(0'f, number, yes, 6).
directive(0'g, number, yes, 6).
directive(0'G, number, yes, 6).
directive(0'i, any, no, 0).
directive(0'k, any, no, 0).
directive(0'p, any, no, 0).
directive(0'q, any, no, 0).
directive(0'w, any, no, 0).
directive(0'r, integer, yes, 8).
directive(0'R, integer, yes, 8).
directive(0's, list, yes, 0).
directive(0'n, no, yes, 1).
directive(0'N, no, no, 1).
directive(0'~, no, no, 0).
directive(0't, no, yes, 32).
directive(0'|, no, yes, 0).
directive(0'+, no, yes, 8).

% argument_fits(+Type, +A, -Value): A fits Type; numbers for the float
% directives are converted to floats.
argument_fits(any, A, A).
argument_fits(atom, A, A) :-
    atom(A).
argument_fits(integer, A, A) :-
    integer(A).
argument_fits(code, A, A) :-
    integer(A),
    A >= 0,
    A =< 255.
argument_fits(number, A, F) :-
    number(A),
    F is float(A).
argument_fits(list, A, A) :-
    format_code_list(A).

% format_code_list(?L): a proper list of character codes 0..255, checked
% before anything of it is written.
format_code_list(L) :-
    nonvar(L),
    (   L == []
    ->  true
    ;   L = [C|Cs],
        integer(C),
        C >= 0,
        C =< 255,
        format_code_list(Cs)
    ).

% ---------------------------------------------------------------------------
% Segments

% segments(+Items, -Segments): seg(Items, Stop, FillCount) for each run of
% items up to a column stop; the last one has the stop none.
segments(Items, Segments) :-
    segments(Items, [], 0, Segments).

segments([], Acc, K, [seg(Items, none, K)]) :-
    reverse_items(Acc, [], Items).
segments([stop(T, N)|Is], Acc, K, [seg(Items, stop(T, N), K)|Segs]) :-
    !,
    reverse_items(Acc, [], Items),
    segments(Is, [], 0, Segs).
segments([fill(C)|Is], Acc, K, Segs) :-
    !,
    K1 is K + 1,
    segments(Is, [fill(C)|Acc], K1, Segs).
segments([I|Is], Acc, K, Segs) :-
    segments(Is, [I|Acc], K, Segs).

reverse_items([], Ys, Ys).
reverse_items([X|Xs], Ys, Zs) :-
    reverse_items(Xs, [X|Ys], Zs).

has_fills([seg(_, Stop, K)|Segs]) :-
    (   K > 0,
        Stop \== none
    ->  true
    ;   has_fills(Segs)
    ).

% ---------------------------------------------------------------------------
% Writing

write_segments(Segments, E0, E) :-
    has_fills(Segments),
    !,
    system:open_null_stream(Null),
    on_exception(X, write_all(Segments, Null, E0, E),
                 ( system:close(Null), system:raise_exception(X) )),
    system:close(Null).
write_segments(Segments, E0, E) :-
    write_all(Segments, none, E0, E).

write_all([], _, E, E).
write_all([Seg|Segs], Null, E0, E) :-
    write_segment(Seg, Null, E0, E1),
    write_all(Segs, Null, E1, E).

write_segment(seg(Items, Stop, K), Null, E0, E) :-
    output_column(Start),
    (   K > 0,
        Stop \== none
    ->  measure(Items, Null, W),
        stop_target(Stop, Start, Target),
        P is Target - (Start + W),
        fill_widths(K, P, Widths)
    ;   Widths = []
    ),
    write_items(Items, Widths, E0, E1),
    column_stop(Stop, Start, E1, E).

output_column(P) :-
    system:current_output(S),
    system:line_position(S, P).

stop_target(stop(column, N), _, N).
stop_target(stop(plus, N), Start, T) :-
    T is Start + N.

% fill_widths(+K, +P, -Widths): P characters shared among K fill points,
% the last P mod K points one more; nothing when P is negative.
fill_widths(K, P, Widths) :-
    (   P > 0
    ->  Base is P // K,
        Extra is P mod K
    ;   Base = 0,
        Extra = 0
    ),
    fill_widths(1, K, Base, Extra, Widths).

fill_widths(I, K, _, _, []) :-
    I > K,
    !.
fill_widths(I, K, Base, Extra, [W|Ws]) :-
    (   I > K - Extra
    ->  W is Base + 1
    ;   W = Base
    ),
    I1 is I + 1,
    fill_widths(I1, K, Base, Extra, Ws).

% measure(+Items, +Null, -Width): the width of the items, written on the
% null stream from column 0 with empty fills.
measure(Items, Null, W) :-
    system:current_output(Old),
    system:set_output(Null),
    on_exception(X, measure_items(Items, Null, W),
                 ( system:set_output(Old), system:raise_exception(X) )),
    system:set_output(Old).

measure_items(Items, Null, W) :-
    nl,
    write_items(Items, [], none, _),
    system:line_position(Null, W).

column_stop(none, _, E, E).
column_stop(stop(T, N), Start, E0, E) :-
    stop_target(stop(T, N), Start, Target),
    output_column(Pos),
    (   Target >= Pos
    ->  Pad is Target - Pos,
        put_times(Pad, 0' ),
        E = E0
    ;   note(504, E0, E)
    ).

% write_items(+Items, +FillWidths, +E0, -E): a fill point without a width
% left writes nothing.
write_items([], _, E, E).
write_items([I|Is], Ws, E0, E) :-
    write_item(I, Ws, Ws1, E0, E1),
    write_items(Is, Ws1, E1, E).

write_item(lit(C), Ws, Ws, E, E) :-
    put(C).
write_item(fill(C), Ws, Ws1, E, E) :-
    (   Ws = [W|Ws1]
    ->  put_times(W, C)
    ;   Ws1 = []
    ).
write_item(dir(D, N, A), Ws, Ws, E0, E) :-
    write_directive(D, N, A, E0, E).

put_times(N, C) :-
    (   N > 0
    ->  put(C),
        N1 is N - 1,
        put_times(N1, C)
    ;   true
    ).

write_directive(0'a, N, A, E, E) :-
    (   N =:= 0
    ->  system:write(A)
    ;   atom(A)
    ->  system:atom_chars(A, Cs),
        put_first(N, Cs)
    ;   system:write(A)
    ).
write_directive(0'c, N, C, E, E) :-
    put_times(N, C).
write_directive(0'd, N, I, E, E) :-
    write_decimal(N, I, plain).
write_directive(0'D, N, I, E, E) :-
    write_decimal(N, I, grouped).
write_directive(0'e, N, X, E, E) :-
    P is max(N, 1),
    format_float(X, 0'e, P).
write_directive(0'E, N, X, E, E) :-
    P is max(N, 1),
    format_float(X, 0'E, P).
write_directive(0'f, N, X, E, E) :-
    format_float(X, 0'f, N).
write_directive(0'g, N, X, E, E) :-
    P is max(N, 2),
    format_float(X, 0'g, P).
write_directive(0'G, N, X, E, E) :-
    P is max(N, 2),
    format_float(X, 0'G, P).
write_directive(0'i, _, _, E, E).
write_directive(0'k, _, T, E, E) :-
    system:write_canonical(T).
write_directive(0'p, _, T, E, E) :-
    system:print(T).
write_directive(0'q, _, T, E, E) :-
    system:writeq(T).
write_directive(0'w, _, T, E, E) :-
    system:write(T).
write_directive(0'r, N, I, E0, E) :-
    write_radix(N, I, 0'a, E0, E).
write_directive(0'R, N, I, E0, E) :-
    write_radix(N, I, 0'A, E0, E).
write_directive(0's, N, L, E, E) :-
    (   N =:= 0
    ->  put_codes(L)
    ;   put_first(N, L)
    ).
write_directive(0'n, N, _, E, E) :-
    nl_times(N).
write_directive(0'N, _, _, E, E) :-
    (   output_column(0)
    ->  true
    ;   nl
    ).
write_directive(0'~, _, _, E, E) :-
    put(0'~).

nl_times(N) :-
    (   N > 0
    ->  nl,
        N1 is N - 1,
        nl_times(N1)
    ;   true
    ).

put_codes(L) :-
    (   nonvar(L),
        L = [C|Cs]
    ->  put(C),
        put_codes(Cs)
    ;   true
    ).

put_first(N, L) :-
    (   N > 0,
        nonvar(L),
        L = [C|Cs]
    ->  put(C),
        N1 is N - 1,
        put_first(N1, Cs)
    ;   true
    ).

% write_decimal(+N, +I, +Grouping): ~Nd and ~ND.
write_decimal(0, I, plain) :-
    !,
    system:write(I).
write_decimal(N, I, Grouping) :-
    (   I < 0
    ->  put(0'-),
        Abs is -I
    ;   Abs = I
    ),
    system:number_codes(Abs, Digits),
    length_of(Digits, 0, L),
    (   N =:= 0
    ->  put_grouped(Digits, L)
    ;   N >= L
    ->  put(0'0),
        put(0'.),
        Zeros is N - L,
        put_times(Zeros, 0'0),
        put_codes(Digits)
    ;   F is L - N,
        split_codes(F, Digits, Front, Back),
        (   Grouping == grouped
        ->  put_grouped(Front, F)
        ;   put_codes(Front)
        ),
        put(0'.),
        put_codes(Back)
    ).

% put_grouped(+Digits, +Length): the digits in threes from the right with
% , between the groups.
put_grouped([], _).
put_grouped([D|Ds], L) :-
    put(D),
    L1 is L - 1,
    (   L1 > 0,
        L1 mod 3 =:= 0
    ->  put(0',)
    ;   true
    ),
    put_grouped(Ds, L1).

length_of([], L, L).
length_of([_|Xs], L0, L) :-
    L1 is L0 + 1,
    length_of(Xs, L1, L).

split_codes(0, Cs, [], Cs) :-
    !.
split_codes(N, [C|Cs], [C|Fs], Bs) :-
    N1 is N - 1,
    split_codes(N1, Cs, Fs, Bs).

% write_radix(+R, +I, +LetterA, +E0, -E): I in radix R; a radix outside
% 2..36 writes nothing and notes 505.
write_radix(R, I, A, E0, E) :-
    (   R >= 2,
        R =< 36
    ->  (   I < 0
        ->  put(0'-),
            Abs is -I
        ;   Abs = I
        ),
        radix_digits(Abs, R, A, [], Ds),
        put_codes(Ds),
        E = E0
    ;   note(505, E0, E)
    ).

radix_digits(V, R, A, Acc, Ds) :-
    D is V mod R,
    Q is V // R,
    digit_code(D, A, C),
    (   Q =:= 0
    ->  Ds = [C|Acc]
    ;   radix_digits(Q, R, A, [C|Acc], Ds)
    ).

digit_code(D, _, C) :-
    D < 10,
    !,
    C is 0'0 + D.
digit_code(D, A, C) :-
    C is A + D - 10.

% ---------------------------------------------------------------------------
% The noted error

raise_noted(none, _, _, _) :-
    !.
raise_noted(504, _, _, _) :-
    !.
raise_noted(501, Codes, Arguments, Goal) :-
    !,
    system:atom_chars(ControlAtom, Codes),
    system:raise_exception(consistency_error(Goal, ControlAtom, Arguments,
                                             'wrong number of arguments')).
raise_noted(503, Codes, _, Goal) :-
    !,
    system:atom_chars(ControlAtom, Codes),
    system:raise_exception(domain_error(Goal, 1, 'control string', ControlAtom, 0)).
raise_noted(505, Codes, _, Goal) :-
    !,
    system:atom_chars(ControlAtom, Codes),
    system:raise_exception(domain_error(Goal, 1, 'valid radix', ControlAtom, 0)).
raise_noted(wrong_type(Type, D, Culprit), _, _, Goal) :-
    system:atom_chars(CharAtom, [D]),
    system:raise_exception(consistency_error(Goal, CharAtom, Culprit,
                                             wrong_format_option_type(Type, CharAtom))).
