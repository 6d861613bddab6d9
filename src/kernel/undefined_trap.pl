% undefined_trap.pl: what happens when a procedure without a definition is
% called.
%
% A dynamic or multifile procedure simply has no clauses. A name on the
% list of hooks that may stay undefined fails silently. A name the module
% sees from another module gets its import link, made on this first call.
% Otherwise the unknown flag decides: fail, or ask the user's
% unknown_predicate_handler/3, and when that gives nothing raise the
% existence error, naming the procedures of the same name that do exist.
%
% Relies on interpreter.pl, module_lookup.pl, pseudo_words.pl,
% procedure_name_arity_module/4, make_dummy_proc/4, set_debug_mode/2,
% print_message_guarded/3 and the debugger's debug_advice_trap/3.

% undefined_trap(+G, +PredRef)
undefined_trap(G, P) :-
    procedure_kind_code(P, Kind),
    Kind =\= 3,
    \+ multifile_procedure(P),
    undefined_name(G, P, N, A, M),
    \+ may_stay_undefined(N, A, M),
    undefined_call(G, P, N, A, M).

multifile_procedure(0) :-
    !,
    fail.
multifile_procedure(P) :-
    procedure_flags(P, Flags),
    Flags /\ 16 =\= 0.

% undefined_name(+G, +PredRef, -N, -A, -M): the called procedure's name,
% arity and module (the goal's name in user without a procedure).
undefined_name(G, 0, N, A, user) :-
    !,
    functor(G, N, A).
undefined_name(_, P, N, A, M) :-
    procedure_name_arity_module(P, N, A, M).

undefined_call(G, P, N, A, M) :-
    resolve_import(N, A, M, D),
    D \== M,
    !,
    (   make_dummy_proc(N, A, M, D)
    ->  true
    ;   true
    ),
    linked_call(G, P).
undefined_call(_, _, _, _, _) :-
    pseudo_word(unknown, 0),
    !,
    fail.
undefined_call(G, _, _, _, M) :-
    handled_goal(G, M, NewG),
    !,
    debugger:debug_advice_trap(call(NewG), call/1, 0).
undefined_call(G, _, N, A, M) :-
    same_name_procedures(N, M, Defined),
    however_message(Defined, Message),
    undefined_spec(N, A, M, Spec),
    raise_exception(existence_error(G, 0, procedure, Spec, Message)).

% linked_call(+G, +PredRef): the call through a newly made import link.
linked_call(G, P) :-
    P =\= 0,
    procedure_flags(P, Flags),
    Flags /\ 64 =\= 0,
    !,
    apply(P, G).
linked_call(G, _) :-
    debugger:debug_advice_trap(call(G), call/1, 0).

% handled_goal(+G, +M, -NewG): the user's unknown_predicate_handler/3, run
% with the debugger off; an exception it raises is printed and counts as
% failure.
handled_goal(G, M, NewG) :-
    handler_defined,
    set_debug_mode(1, Old),
    (   on_exception(E,
                     user:unknown_predicate_handler(G, M, NewG),
                     handler_error(E, G, M, NewG))
    ->  set_debug_mode(Old, _)
    ;   set_debug_mode(Old, _),
        fail
    ).

% Only a handler that exists is run (so the trap calls nothing it might
% itself be entered for when there is none).
handler_defined :-
    find_procedure_ref(unknown_predicate_handler, 3, user, P),
    procedure_kind_code(P, Kind),
    Kind =\= 0.

handler_error(E, G, M, NewG) :-
    print_message_guarded(normal, E, user:unknown_predicate_handler(G, M, NewG)),
    fail.

however_message([], 0) :-
    !.
however_message([X], however_one_is_defined(X)) :-
    !.
however_message(List, however_list_are_defined(List)).

undefined_spec(N, A, M, N/A) :-
    system_module(M),
    !.
undefined_spec(N, A, M, M:N/A).

% may_stay_undefined(+N, +A, +M): the hooks and optional procedures whose
% call fails quietly when nobody defined them.
may_stay_undefined(_, _, M) :-
    support_module(M),
    !.
may_stay_undefined(N, A, _) :-
    optional_anywhere(N, A),
    !.
may_stay_undefined(N, A, M) :-
    optional_in(M, N, A).

optional_anywhere(foreign, 2).
optional_anywhere(foreign, 3).
optional_anywhere(foreign_file, 2).

optional_in(user, display_help_file, 3).
optional_in(user, file_search_path, 2).
optional_in(user, library_directory, 1).
optional_in(user, portray, 1).
optional_in(user, term_expansion, 2).
optional_in(user, user_help, 0).
optional_in(user, unknown_predicate_handler, 3).
optional_in(user, query_hook, 6).
optional_in(user, message_hook, 3).
optional_in(user, generate_message_hook, 3).
optional_in(user, parse_message_hook, 3).
optional_in(system, under_emacs, 0).
optional_in('VU_messages', query_abbreviation, 3).
optional_in('VU_messages', generate_message, 3).
optional_in('VU_messages', parse_message, 3).
