% conversions.pl: atom_chars/2,3, number_chars/2 and name/2.
%
% A code list is converted by copying it into the engine's token buffer
% (chars_to_byte_buffer/2, which refuses an element outside 1..255 and a
% list that does not end in []); the buffer is then read as an atom, an
% integer or a float. A refused list is walked to find the error.
% The codes of an atom are read from its text in place.
%
% Relies on the stubs chars_to_byte_buffer/2, intern_symbol/2,
% int_from_byte_buffer/3, float_from_byte_buffer/2, float_to_byte_buffer/2,
% atom_text/2 and atom_length_raw/2, and on check_atom_arg/3,
% check_number_arg/3 and raise_exception/1.

% atom_chars(?A, ?L)
atom_chars(A, L) :-
    atom(A),
    !,
    atom_chars(A, L0, []),
    L = L0.
atom_chars(A, L) :-
    var(A),
    !,
    Goal = atom_chars(A, L),
    (   chars_to_byte_buffer(L, 1),
        intern_symbol(A0, 0)
    ->  A = A0
    ;   code_list_error(L, 2, Goal)
    ).
atom_chars(A, L) :-
    check_atom_arg(A, 1, atom_chars(A, L)).

% atom_chars(+A, ?L, ?T): the codes of A followed by T.
atom_chars(A, L, T) :-
    atom_length_raw(A, N),
    atom_text(A, Text),
    text_codes(0, N, Text, L, T).

text_codes(N, N, _, T, T) :-
    !.
text_codes(I, N, Text, [C|L], T) :-
    C is unsigned_8_at(Text + I),
    J is I + 1,
    text_codes(J, N, Text, L, T).

% number_chars(?N, ?L)
number_chars(N, L) :-
    var(N),
    !,
    Goal = number_chars(N, L),
    (   chars_to_byte_buffer(L, 1)
    ->  buffer_number(Goal, L, N0),
        N = N0
    ;   code_list_error(L, 2, Goal)
    ).
number_chars(N, L) :-
    number(N),
    !,
    number_codes(N, L0),
    L = L0.
number_chars(N, L) :-
    check_number_arg(N, 1, number_chars(N, L)).

% name(?X, ?L)
name(X, L) :-
    var(X),
    !,
    Goal = name(X, L),
    (   chars_to_byte_buffer(L, 1)
    ->  (   buffer_number(Goal, L, X0)
        ->  true
        ;   intern_symbol(X0, 0)
        ->  true
        ;   code_list_error(L, 2, Goal)
        ),
        X = X0
    ;   code_list_error(L, 2, Goal)
    ).
name(X, L) :-
    number(X),
    !,
    number_codes(X, L0),
    L = L0.
name(X, L) :-
    atom(X),
    !,
    atom_chars(X, L0, []),
    L = L0.
name(X, L) :-
    raise_exception(type_error(name(X, L), 1, 'atom or number', X)).

% buffer_number(+Goal, +L, -N): the number the token buffer holds, L being
% the code list copied into it; fails when its text is neither an integer
% nor a float. A list too long for the buffer was copied only in part
% (the integer reader then reports the full buffer as it reports an
% overflow): it gets the list's own error, not a number's.
buffer_number(Goal, L, N) :-
    int_from_byte_buffer(-1, I, Status),
    (   Status =:= 0
    ->  N = I
    ;   Status =:= 2
    ->  buffer_float(Goal, N)
    ;   codes_beyond_buffer(L)
    ->  code_list_error(L, 2, Goal)
    ;   raise_exception(representation_error(Goal, 1, 'integer overflow'))
    ).

% codes_beyond_buffer(+L): the proper list L has more codes than the token
% buffer converts (65532).
codes_beyond_buffer(L) :-
    length(L, N),
    N > 65532.

buffer_float(Goal, N) :-
    float_from_byte_buffer(F, Status),
    (   Status =:= 0
    ->  N = F
    ;   Status =:= 2
    ->  fail
    ;   raise_exception(representation_error(Goal, 1, 'float overflow'))
    ).

% number_codes(+N, -L): the text of an integer or a float.
number_codes(N, L) :-
    integer(N),
    !,
    (   N < 0
    ->  L = [0'-|Ds],
        V = N
    ;   Ds = L,
        V is -N
    ),
    integer_digits(V, [], Ds).
number_codes(N, L) :-
    float_to_byte_buffer(N, Text),
    text_codes_to_nul(Text, L).

% integer_digits(+V, +Acc, -Ds): the decimal digits of -V (V =< 0), last
% digit first, made from the non-positive value so that the most negative
% integer converts without overflow. mod and // truncate, so V mod 10
% lies in -9..0.
integer_digits(V, Acc, Ds) :-
    D is 48 - V mod 10,
    Q is V // 10,
    (   Q =:= 0
    ->  Ds = [D|Acc]
    ;   integer_digits(Q, [D|Acc], Ds)
    ).

text_codes_to_nul(Text, L) :-
    C is unsigned_8_at(Text),
    (   C =:= 0
    ->  L = []
    ;   L = [C|T],
        Next is Text + 1,
        text_codes_to_nul(Next, T)
    ).

% code_list_error(+L, +ArgNo, +Goal): raises the error of a code list the
% token buffer refused.
code_list_error(L, ArgNo, Goal) :-
    code_list_walk(L, 0, ArgNo, Goal).

code_list_walk(L, _, ArgNo, Goal) :-
    var(L),
    !,
    raise_exception(instantiation_error(Goal, ArgNo)).
code_list_walk([], _, ArgNo, Goal) :-
    !,
    raise_exception(representation_error(Goal, ArgNo, length>65532)).
code_list_walk([C|T], N, ArgNo, Goal) :-
    !,
    (   var(C)
    ->  raise_exception(instantiation_error(Goal, ArgNo))
    ;   integer(C)
    ->  (   C >= 1,
            C =< 255
        ->  true
        ;   raise_exception(domain_error(Goal, ArgNo, char, C, 0))
        )
    ;   raise_exception(type_error(Goal, ArgNo, integer, C))
    ),
    M is N + 1,
    (   M > 65532
    ->  raise_exception(representation_error(Goal, ArgNo, length>65532))
    ;   code_list_walk(T, M, ArgNo, Goal)
    ).
code_list_walk(T, _, ArgNo, Goal) :-
    raise_exception(type_error(Goal, ArgNo, list, T)).
