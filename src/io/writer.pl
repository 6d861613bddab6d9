% writer.pl: writing terms. write/3 (term, flags word, context priority)
% decides the shape of a term: operators and parentheses, lists and curly
% terms, '$VAR' names, the depth limit and the user's portray/1 hook; the
% engine's term-output primitives write the characters and put single
% spaces between tokens that would otherwise run together. The public
% writers only choose a flags word, a priority and a stream.
%
% The flags word: 1 quoted, 2 portrayed, 4 ignore_ops, 8 character_escapes,
% 16 numbervars, and 32 times the depth still allowed. One level is taken
% by subtracting 32 from the whole word, so the flag bits never change; a
% word below 32 means the depth is used up. The default depth is 8388607,
% so the default word without flag bits is 268435424.
%
% Also here: format/3's stream switch and bind_var_names/1.
%
% Relies on: the engine's output primitives (clear_type_written/0,
% put_atom/2, put_punct/1, put_op/3, put_var/1, put_varhack/1,
% put_integer/1, put_float/2, put_dbref/2, cur_output/1,
% set_output_stream/2, test_stream/3); the operator facts of opstream_data;
% stream_term/2 and output_status/4 of the stream predicates;
% set_debug_mode/2, print_message_guarded/3, prolog_flag/2,
% must_be_one_of/4, stream_arg/3, check_stream_status/5,
% format:format_body/3, the stub term_has_cycle/2 and raise_cyclic_term/2.

% ---- the public writers -----------------------------------------------------------

% write(?Term)
write(Term) :-
    clear_type_written,
    (   atom(Term)
    ->  put_atom(Term, 268435440)
    ;   writable(Term, write(Term), 1),
        write(Term, 268435440, 1200)
    ),
    current_output_written(write(Term)).

% write(+Stream, ?Term)
write(Stream, Term) :-
    writable(Term, write(Stream, Term), 2),
    with_output_stream(Stream, write(Stream, Term), write_with_flags(Term, 268435440, 1200)).

% writeq(?Term), writeq(+Stream, ?Term): quoted, with '$VAR' names.
writeq(Term) :-
    writable(Term, writeq(Term), 1),
    escape_flags(268435441, Flags),
    write_with_flags(Term, Flags, 1200),
    current_output_written(writeq(Term)).

writeq(Stream, Term) :-
    writable(Term, writeq(Stream, Term), 2),
    escape_flags(268435441, Flags),
    with_output_stream(Stream, writeq(Stream, Term), write_with_flags(Term, Flags, 1200)).

% print(?Term), print(+Stream, ?Term): through the portray/1 hook.
print(Term) :-
    writable(Term, print(Term), 1),
    write_with_flags(Term, 268435442, 1200),
    current_output_written(print(Term)).

print(Stream, Term) :-
    writable(Term, print(Stream, Term), 2),
    with_output_stream(Stream, print(Stream, Term), write_with_flags(Term, 268435442, 1200)).

% write_canonical(?Term), write_canonical(+Stream, ?Term): quoted, without
% operators.
write_canonical(Term) :-
    writable(Term, write_canonical(Term), 1),
    escape_flags(268435429, Flags),
    write_with_flags(Term, Flags, 1200),
    current_output_written(write_canonical(Term)).

write_canonical(Stream, Term) :-
    writable(Term, write_canonical(Stream, Term), 2),
    escape_flags(268435429, Flags),
    with_output_stream(Stream, write_canonical(Stream, Term), write_with_flags(Term, Flags, 1200)).

% display(?Term): without operators, on user_output.
display(Term) :-
    writable(Term, display(Term), 1),
    with_output_stream(user_output, display(Term), write_with_flags(Term, 268435428, 1200)).

% write_term(?Term, +Options)
write_term(Term, Options) :-
    Goal = write_term(Term, Options),
    write_term_options(Options, Goal, 2, Flags, Priority),
    writable(Term, Goal, 1),
    write_with_flags(Term, Flags, Priority),
    current_output_written(Goal).

% write_term(+Stream, ?Term, +Options): as write_term/2 on Stream; the
% priority(P) option is honoured here too.
write_term(Stream, Term, Options) :-
    Goal = write_term(Stream, Term, Options),
    write_term_options(Options, Goal, 3, Flags, Priority),
    writable(Term, Goal, 2),
    with_output_stream(Stream, Goal, write_with_flags(Term, Flags, Priority)).

% format(+Stream, +Control, +Arguments): the formatted output on Stream.
format(Stream, Control, Arguments) :-
    Goal = format(Stream, Control, Arguments),
    with_output_stream(Stream, Goal, format:format_body(Control, Arguments, Goal)).

% bind_var_names(+Bindings): each Name = Var binds Var to '$VAR'(Name);
% elements that do not unify are skipped.
bind_var_names([]).
bind_var_names([Binding|Bindings]) :-
    (   Binding = (Name = Var),
        Var = '$VAR'(Name)
    ->  true
    ;   true
    ),
    bind_var_names(Bindings).

% writable(+Term, +Goal, +ArgNo): Term, argument ArgNo of Goal, is not
% cyclic: the writer would never end on a cyclic term (the depth limit
% does not stop it, for operands of operators take no depth), so it is
% refused before anything is written. The engine's test costs a plain walk
% of the term, far less than writing it.
writable(Term, Goal, ArgNo) :-
    compound(Term),
    term_has_cycle(Term, 1),
    !,
    raise_cyclic_term(Goal, ArgNo).
writable(_, _, _).

write_with_flags(Term, Flags, Priority) :-
    clear_type_written,
    write(Term, Flags, Priority).

% escape_flags(+Flags0, -Flags): Flags0 with the character-escapes bit when
% the character_escapes flag is on.
escape_flags(Flags0, Flags) :-
    prolog_flag(character_escapes, on),
    !,
    Flags is Flags0 \/ 8.
escape_flags(Flags, Flags).

% with_output_stream(+Stream, +Goal, +Call): runs Call with Stream selected as the
% current output, and selects the previous output again afterwards, also
% when Call fails or raises. A stream that cannot be written raises the
% stream error of argument 1 of Goal before anything is written; bytes the
% device refused raise the write error of Goal once Call is done.
with_output_stream(Stream, Goal, Call) :-
    cur_output(Old),
    select_write_stream(Stream, Goal, Id),
    (   on_exception(E, '$Vantrel: call'(Call), (set_output_stream(Old, _), raise_exception(E)))
    ->  set_output_stream(Old, _)
    ;   set_output_stream(Old, _),
        fail
    ),
    output_written(Id, Stream, Goal).

select_write_stream(Stream, Goal, Id) :-
    write_stream_id(Stream, Id),
    !,
    set_output_stream(Id, Status),
    check_stream_status(Status, Stream, write, 1, Goal).
select_write_stream(Stream, Goal, _) :-
    stream_arg(Stream, 1, Goal),
    raise_exception(permission_error(Goal, write, stream, Stream, 0)).

% output_written(+Id, +S, +Goal): a write to stream Id (term S) fills the
% stream's buffer, and the device may refuse it only when the buffer is
% written out, in the middle of a term; the byte primitives go on quietly,
% so the writer asks the stream afterwards whether its bytes were refused
% and raises the write error of Goal then, at the first write that failed
% rather than at the next line end, flush or close.
output_written(Id, S, Goal) :-
    test_stream(Id, 4, Status),
    output_status(Status, S, 1, Goal).

current_output_written(Goal) :-
    cur_output(Id),
    stream_term(Id, S),
    output_written(Id, S, Goal).

write_stream_id(Stream, _) :-
    var(Stream),
    !,
    fail.
write_stream_id('$stream'(Id), Id) :-
    integer(Id),
    Id >= 0.
write_stream_id(user, 1).
write_stream_id(user_output, 1).
write_stream_id(user_error, 2).

% ---- write_term options -------------------------------------------------------------

% write_term_options(+Options, +Goal, +ArgNo, -Flags, -Priority)
write_term_options(Options, Goal, ArgNo, Flags, Priority) :-
    write_option_list(Options, Goal, ArgNo),
    escape_flags(268435424, Flags0),
    apply_write_options(Options, Goal, ArgNo, Flags0, Flags, 1200, Priority).

write_option_list(Options, Goal, ArgNo) :-
    var(Options),
    !,
    raise_exception(instantiation_error(Goal, ArgNo)).
write_option_list([], _, _) :-
    !.
write_option_list([_|Options], Goal, ArgNo) :-
    !,
    write_option_list(Options, Goal, ArgNo).
write_option_list(Tail, Goal, ArgNo) :-
    raise_exception(type_error(Goal, ArgNo, list, Tail)).

apply_write_options([], _, _, Flags, Flags, Priority, Priority).
apply_write_options([Option|Options], Goal, ArgNo, Flags0, Flags, Priority0, Priority) :-
    write_option(Option, Goal, ArgNo, Flags0, Flags1, Priority0, Priority1),
    apply_write_options(Options, Goal, ArgNo, Flags1, Flags, Priority1, Priority).

write_option(Option, Goal, ArgNo, _, _, _, _) :-
    var(Option),
    !,
    raise_exception(instantiation_error(Goal, ArgNo)).
write_option(Option, Goal, ArgNo, _, _, _, _) :-
    atomic(Option),
    !,
    raise_exception(type_error(Goal, ArgNo, callable, Option)).
write_option(quoted(V), Goal, ArgNo, Flags0, Flags, P, P) :-
    !,
    write_boolean_option(V, [true, false], 1, Goal, ArgNo, Flags0, Flags).
write_option(portrayed(V), Goal, ArgNo, Flags0, Flags, P, P) :-
    !,
    write_boolean_option(V, [true, false], 2, Goal, ArgNo, Flags0, Flags).
write_option(ignore_ops(V), Goal, ArgNo, Flags0, Flags, P, P) :-
    !,
    write_boolean_option(V, [true, false], 4, Goal, ArgNo, Flags0, Flags).
write_option(character_escapes(V), Goal, ArgNo, Flags0, Flags, P, P) :-
    !,
    write_boolean_option(V, [on, off, true, false], 8, Goal, ArgNo, Flags0, Flags).
write_option(numbervars(V), Goal, ArgNo, Flags0, Flags, P, P) :-
    !,
    write_boolean_option(V, [on, off, true, false], 16, Goal, ArgNo, Flags0, Flags).
write_option(max_depth(D), Goal, ArgNo, Flags0, Flags, P, P) :-
    !,
    must_be_integer_between(D, 0, 8388607, ArgNo, Goal),
    (   D =:= 0
    ->  Depth = 8388607
    ;   Depth = D
    ),
    Flags is Flags0 /\ 31 + 32 * Depth.
write_option(priority(P), _, _, Flags, Flags, _, P) :-
    !.
write_option(Option, Goal, ArgNo, _, _, _, _) :-
    raise_exception(domain_error(Goal, ArgNo, write_term_option, Option, 0)).

write_boolean_option(V, Values, Bit, Goal, ArgNo, Flags0, Flags) :-
    must_be_one_of(V, Values, ArgNo, Goal),
    (   write_option_on(V)
    ->  Flags is Flags0 \/ Bit
    ;   Flags is Flags0 /\ \(Bit)
    ).

write_option_on(true).
write_option_on(on).

% ---- write/3 ----------------------------------------------------------------------

% write(?Term, +Flags, +Priority): Term on the current output.
write(_, Flags, _) :-
    Flags < 32,
    !,
    put_atom('...', 0).
write(Term, _, _) :-
    var(Term),
    !,
    put_var(Term).
write(Term, Flags, _) :-
    Flags /\ 2 =\= 0,
    portrayed_term(Term),
    !.
write(Term, Flags, _) :-
    Flags /\ 4 =\= 0,
    !,
    write_plain(Term, Flags).
write(Term, Flags, Priority) :-
    atom(Term),
    !,
    write_atom(Term, Flags, Priority).
write(Term, Flags, _) :-
    atomic(Term),
    !,
    write_atomic(Term, Flags).
write(Term, Flags, Priority) :-
    Flags1 is Flags - 32,
    write_compound(Term, Flags, Flags1, Priority).

% portrayed_term(+Term): user:portray/1 wrote Term. The debugger is off while
% the hook runs; its bindings are undone; an exception it raises is printed
% and counts as failure.
portrayed_term(Term) :-
    set_debug_mode(Old, 1),
    (   on_exception(E,
                     \+ \+ user:portray(Term),
                     (print_message_guarded(normal, E, user:portray(Term)), fail))
    ->  set_debug_mode(_, Old)
    ;   set_debug_mode(_, Old),
        fail
    ).

% write_plain(+Term, +Flags): Term without operators.
write_plain(Term, Flags) :-
    atomic(Term),
    !,
    write_atomic(Term, Flags).
write_plain(Term, Flags) :-
    write_canonical_form(Term, Flags).

write_atomic(Term, Flags) :-
    atom(Term),
    !,
    put_atom(Term, Flags).
write_atomic(Term, _) :-
    integer(Term),
    !,
    put_integer(Term).
write_atomic(Term, Flags) :-
    float(Term),
    !,
    put_float(Term, Flags).
write_atomic(Term, Flags) :-
    put_dbref(Term, Flags).

% An atom that is a prefix operator above the context priority goes in
% parentheses.
write_atom(Atom, Flags, Priority) :-
    opstream_data:prefixop(Atom, OpPriority, _),
    OpPriority > Priority,
    !,
    put_punct(0'(),
    put_atom(Atom, Flags),
    put_punct(0')).
write_atom(Atom, Flags, _) :-
    put_atom(Atom, Flags).

% write_compound(+Term, +Flags, +Flags1, +Priority): Flags1 is one level
% deeper than Flags.
write_compound({X}, _, Flags1, _) :-
    !,
    put_punct(0'{),
    write(X, Flags1, 1200),
    put_punct(0'}).
write_compound(-(N), _, Flags1, _) :-
    number(N),
    !,
    put_atom(-, Flags1),
    put_punct(0'(),
    write_number(N, Flags1),
    put_punct(0')).
write_compound('$VAR'(X), Flags, Flags1, _) :-
    Flags /\ 16 =\= 0,
    !,
    write_var_name(X, Flags1).
write_compound([H|T], _, Flags1, _) :-
    !,
    put_punct(0'[),
    write(H, Flags1, 999),
    write_list_tail(T, Flags1).
write_compound((A, B), _, Flags1, Priority) :-
    !,
    write_open_paren(1000, Priority),
    write(A, Flags1, 999),
    put_punct(0',),
    write(B, Flags1, 1000),
    write_close_paren(1000, Priority).
write_compound(Term, Flags, Flags1, Priority) :-
    functor(Term, Name, Arity),
    write_functor(Arity, Name, Term, Flags, Flags1, Priority).

write_functor(2, Name, Term, Flags, _, Priority) :-
    opstream_data:infixop(Name, Left, OpPriority, Right),
    !,
    arg(1, Term, A),
    arg(2, Term, B),
    write_open_paren(OpPriority, Priority),
    write(A, Flags, Left),
    put_op(Name, Flags, 3),
    write(B, Flags, Right),
    write_close_paren(OpPriority, Priority).
write_functor(1, Name, Term, Flags, Flags1, Priority) :-
    opstream_data:prefixop(Name, OpPriority, ArgPriority0),
    !,
    arg(1, Term, A),
    prefix_operand_priority(Name, A, ArgPriority0, ArgPriority),
    write_open_paren(OpPriority, Priority),
    put_op(Name, Flags, 1),
    write(A, Flags1, ArgPriority),
    write_close_paren(OpPriority, Priority).
write_functor(1, Name, Term, Flags, _, Priority) :-
    opstream_data:postfixop(Name, Left, OpPriority),
    !,
    arg(1, Term, A),
    write_open_paren(OpPriority, Priority),
    write(A, Flags, Left),
    put_op(Name, Flags, 2),
    write_close_paren(OpPriority, Priority).
write_functor(_, _, Term, Flags, _, _) :-
    write_canonical_form(Term, Flags).

% prefix_operand_priority(+Name, +Operand, +ArgPriority0, -ArgPriority):
% a "-" directly before a number reads back as a negative number, so the
% operand of a prefix "-" whose text would begin with a number is put in
% parentheses (priority 0): -(1^2) is written -(1^2), not - 1^2.
prefix_operand_priority(-, Operand, _, 0) :-
    written_starts_with_number(Operand),
    !.
prefix_operand_priority(_, _, ArgPriority, ArgPriority).

written_starts_with_number(T) :-
    var(T),
    !,
    fail.
written_starts_with_number(T) :-
    number(T),
    !.
written_starts_with_number(T) :-
    compound(T),
    functor(T, Name, Arity),
    left_operand_operator(Arity, Name),
    arg(1, T, Left),
    written_starts_with_number(Left).

left_operand_operator(2, Name) :-
    opstream_data:infixop(Name, _, _, _),
    !.
left_operand_operator(1, Name) :-
    \+ opstream_data:prefixop(Name, _, _),
    opstream_data:postfixop(Name, _, _).

write_open_paren(OpPriority, Priority) :-
    OpPriority > Priority,
    !,
    put_punct(0'().
write_open_paren(_, _).

write_close_paren(OpPriority, Priority) :-
    OpPriority > Priority,
    !,
    put_punct(0')).
write_close_paren(_, _).

write_number(N, _) :-
    integer(N),
    !,
    put_integer(N).
write_number(N, Flags) :-
    put_float(N, Flags).

% write_var_name(+X, +Flags1): the argument of '$VAR' as a variable name:
% an atom as it is, an integer N >= 0 as a letter and a number, anything
% else as the term '$VAR'(X).
write_var_name(X, _) :-
    atom(X),
    !,
    put_atom(X, 0).
write_var_name(X, _) :-
    integer(X),
    X >= 0,
    !,
    put_varhack(X).
write_var_name(X, Flags1) :-
    put_atom('$VAR', Flags1),
    put_punct(0'(),
    write(X, Flags1, 999),
    put_punct(0')).

% write_list_tail(+Tail, +Flags): the rest of a list after an element written
% with Flags; each further element is one level deeper.
write_list_tail(_, Flags) :-
    Flags < 32,
    !,
    put_atom(',|...]', 0).
write_list_tail(Tail, _) :-
    var(Tail),
    !,
    put_punct(0'|),
    put_var(Tail),
    put_punct(0']).
write_list_tail([], _) :-
    !,
    put_punct(0']).
write_list_tail([H|T], Flags) :-
    !,
    Flags1 is Flags - 32,
    put_punct(0',),
    write(H, Flags1, 999),
    write_list_tail(T, Flags1).
write_list_tail(Tail, Flags) :-
    Flags1 is Flags - 32,
    put_punct(0'|),
    write(Tail, Flags1, 999),
    put_punct(0']).

% write_canonical_form(+Term, +Flags): Name(Arg, ...) with the arguments one level
% deeper; "...)" where the depth runs out.
write_canonical_form('$VAR'(X), Flags) :-
    Flags /\ 16 =\= 0,
    !,
    Flags1 is Flags - 32,
    write_var_name(X, Flags1).
write_canonical_form(Term, Flags) :-
    functor(Term, Name, Arity),
    put_functor_name(Name, Flags),
    put_punct(0'(),
    Flags1 is Flags - 32,
    write_canonical_args(1, Arity, Term, Flags1).

% put_functor_name(+Name, +Flags): a quoted {} before an argument list is
% written in quotes, since {}(...) does not read back as a compound term.
put_functor_name({}, Flags) :-
    Flags /\ 1 =\= 0,
    !,
    put_atom('''{}''', 0).
put_functor_name(Name, Flags) :-
    put_atom(Name, Flags).

write_canonical_args(_, _, _, Flags) :-
    Flags < 32,
    !,
    put_atom('...)', 0).
write_canonical_args(I, Arity, Term, Flags) :-
    arg(I, Term, A),
    write(A, Flags, 999),
    (   I =:= Arity
    ->  put_punct(0'))
    ;   put_punct(0',),
        I1 is I + 1,
        write_canonical_args(I1, Arity, Term, Flags)
    ).
