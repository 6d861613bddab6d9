% messages.pl: printing messages. A message term becomes lines through the
% user's generate_message_hook/3 or the message file (VU_messages), the
% lines are offered to the user's message_hook/3, and otherwise printed on
% the stream of the severity with its prefix. An error met while handling
% a message is printed once, blamed on the goal that raised it; errors
% while printing that report are dropped, so message handling never loops.
%
% A generated list holds the items Format-Args, write_term(T, Options),
% call(G) and nl, and ends with nl; lines are the items between nls.
%
% Relies on format/3, write_term/3 and nl/1 (io); on_exception/3 and
% raise_exception/1; set_debug_mode/2 (the debugger's mode switch);
% under_emacs/0 (the editor interface); '$Vantrel: call'/1.

% print_message(+Severity, +Message)
print_message(Severity, Message) :-
    print_message(normal, Severity, Message).

% print_message(+Guard, +Severity, +Message): Guard is normal or
% ignore_exceptions (errors inside message handling are then dropped).
print_message(Guard, Severity, Message) :-
    var(Message),
    !,
    print_message(Guard, error, instantiation_error(print_message(Severity, Message), 2)).
print_message(Guard, Severity, Message) :-
    Severity == silent,
    !,
    (   \+ \+ message_hook_accepts(Guard, Message, silent, [])
    ->  true
    ;   true
    ).
print_message(Guard, Severity, Message) :-
    generate_message_lines(Guard, Message, Lines),
    (   \+ \+ message_hook_accepts(Guard, Message, Severity, Lines)
    ->  true
    ;   print_generated_message(Guard, Message, Severity, Lines)
    ).

% The short forms.
print_help(M) :-
    print_message(help, M).
print_informational(M) :-
    print_message(informational, M).
print_warning(M) :-
    print_message(warning, M).
print_silent(M) :-
    print_message(silent, M).

% message_hook_accepts(+Guard, +Message, +Severity, +Lines): the user's
% message_hook/3 took the message. Run with the debugger off; an
% exception it raises is reported and counts as failure.
message_hook_accepts(Guard, Message, Severity, Lines) :-
    set_debug_mode(Old, 1),
    (   on_exception(E,
                     user:message_hook(Message, Severity, Lines),
                     hook_failed(Guard, E, user:message_hook(Message, Severity, Lines)))
    ->  set_debug_mode(_, Old)
    ;   set_debug_mode(_, Old),
        fail
    ).

hook_failed(Guard, E, Goal) :-
    print_message_guarded(Guard, E, Goal),
    fail.

% generate_message_lines(+Guard, +Message, -Lines): the user's generator,
% else the message file's, else one line holding the term itself.
generate_message_lines(Guard, Message, Lines) :-
    generated_list(Guard, Message, List),
    !,
    split_message_lines(Lines, List, []).
generate_message_lines(_, Message, [['~w'-[Message]]]).

generated_list(Guard, Message, List) :-
    set_debug_mode(Old, 1),
    (   on_exception(E,
                     ( user_generated_list(Message, List),
                       check_message_list(List, 0) ),
                     hook_failed(Guard, E, user:generate_message_hook(Message, List, _)))
    ->  set_debug_mode(_, Old)
    ;   set_debug_mode(_, Old),
        fail
    ),
    !.
generated_list(Guard, Message, List) :-
    set_debug_mode(Old, 1),
    (   on_exception(E,
                     ( 'VU_messages':generate_message(Message, List, []),
                       check_message_list(List, 0) ),
                     hook_failed(Guard, E, 'VU_messages':generate_message(Message, List, _)))
    ->  set_debug_mode(_, Old)
    ;   set_debug_mode(_, Old),
        fail
    ).

% user_generated_list(+Message, -List): the user's generate_message_hook/3;
% where the user has none, it stands for the older parse_message_hook/3.
user_generated_list(Message, List) :-
    current_predicate(generate_message_hook, 3, user),
    !,
    user:generate_message_hook(Message, List, []).
user_generated_list(Message, List) :-
    user:parse_message_hook(Message, List, []).

% check_message_list(+List, +Goal): List is a proper list of items ending
% in nl (or empty); otherwise a range error of argument 2 of Goal.
check_message_list(List, Goal) :-
    var(List),
    !,
    raise_exception(range_error(Goal, 2, list, List)).
check_message_list([], _) :-
    !.
check_message_list(List, Goal) :-
    check_message_items(List, List, Goal).

check_message_items(Items, All, Goal) :-
    var(Items),
    !,
    raise_exception(range_error(Goal, 2, nl_ended_list, All)).
check_message_items([Item|Items], All, Goal) :-
    !,
    check_message_item(Item, Items, All, Goal).
check_message_items(_, All, Goal) :-
    raise_exception(range_error(Goal, 2, nl_ended_list, All)).

check_message_item(Item, _, _, Goal) :-
    var(Item),
    !,
    raise_exception(range_error(Goal, 2, nonvar, Item)).
check_message_item(Item, Items, All, Goal) :-
    Items == [],
    !,
    (   Item == nl
    ->  true
    ;   raise_exception(range_error(Goal, 2, nl_ended_list, All))
    ).
check_message_item(Item, Items, All, Goal) :-
    message_item(Item),
    !,
    check_message_items(Items, All, Goal).
check_message_item(Item, _, _, Goal) :-
    raise_exception(range_error(Goal, 2, control_arg_pair, Item)).

message_item(_-_).
message_item(call(_)).
message_item(write_term(_, _)).
message_item(nl).

% split_message_lines(-Lines, +List, ?Rest): the items of List up to Rest
% cut into lines at every nl.
split_message_lines([], List, Rest) :-
    List == Rest,
    !.
split_message_lines([Line|Lines], List, Rest) :-
    message_line(List, Line, After),
    split_message_lines(Lines, After, Rest).

message_line([nl|After], [], After) :-
    !.
message_line([Item|Items], [Item|Line], After) :-
    message_line(Items, Line, After).

% severity_prefix(?Severity, ?Prefix, ?Stream)
severity_prefix(help, '', user_error).
severity_prefix(error, '! ', user_error).
severity_prefix(warning, '* ', user_error).
severity_prefix(informational, '% ', user_error).
severity_prefix(silent, '', user_error).

% message_stream(+Severity, -Stream): under the editor interface every
% message goes to user_output.
message_stream(_, user_output) :-
    under_emacs,
    !.
message_stream(Severity, Stream) :-
    severity_prefix(Severity, _, Stream).

% print_generated_message(+Guard, +Message, +Severity, +Lines): an error
% while printing is blamed on print_message/2, except under the guard
% ignore_exceptions (the blame itself failing to print stops there).
print_generated_message(Guard, Message, Severity, Lines) :-
    atom(Severity),
    severity_prefix(Severity, Prefix, _),
    !,
    message_stream(Severity, Stream),
    on_exception(E,
                 print_lines(Lines, Stream, Prefix),
                 print_message_guarded(Guard, E, print_message(Severity, Message))).
print_generated_message(Guard, Message, Severity, _) :-
    severity_error(Severity, print_message(Severity, Message), E),
    print_message(Guard, error, E).

severity_error(Severity, Goal, instantiation_error(Goal, 1)) :-
    var(Severity),
    !.
severity_error(Severity, Goal, domain_error(Goal, 1, one_of([help, informational, warning, error, silent]), Severity, 0)) :-
    atom(Severity),
    !.
severity_error(Severity, Goal, type_error(Goal, 1, atom, Severity)).

% print_message_lines(+Stream, +Prefix, +Lines): each line begins on a
% fresh line with Prefix and ends with a newline; the bindings made while
% printing a line are undone.
print_message_lines(Stream, Prefix, Lines) :-
    on_exception(E,
                 print_lines(Lines, Stream, Prefix),
                 print_blamed(E, print_message_lines(Stream, Prefix, Lines))).

print_lines([], _, _).
print_lines([Line|Lines], Stream, Prefix) :-
    \+ \+ print_line(Line, Stream, Prefix),
    print_lines(Lines, Stream, Prefix).

print_line(Line, Stream, Prefix) :-
    format(Stream, '~N~w', [Prefix]),
    print_items(Line, Stream),
    nl(Stream).

% print_items(+Items, +Stream): the items of one line, no newline after.
print_items([], _).
print_items([Item|Items], Stream) :-
    print_item(Item, Stream),
    print_items(Items, Stream).

print_item(call(G), _) :-
    !,
    (   '$Vantrel: call'(G)
    ->  true
    ;   true
    ).
print_item(write_term(T, Options), Stream) :-
    !,
    write_term(Stream, T, Options).
print_item(Format-Args, Stream) :-
    format(Stream, Format, Args).

% print_blamed(+Error, +Goal): Error reported as raised by Goal.
print_blamed(Error, Goal) :-
    print_message(ignore_exceptions, error, blame_on(Error, Goal)).

% print_message_guarded(+Guard, +Error, +Goal)
print_message_guarded(normal, Error, Goal) :-
    !,
    print_blamed(Error, Goal).
print_message_guarded(_, _, _).
