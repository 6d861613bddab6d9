% top_level.pl: the listener. It reads queries, runs them and reports the
% answers with their variable bindings; a directive typed at the prompt
% runs once. Break levels nest listeners; after an abort a new listener
% starts at the same level. All text goes through the message system.
%
% Modes: normal (the ordinary listener) and boot (the boot listener, which
% runs queries with the small interpreter below, before the system's
% start-up has run).
%
% Relies on print_message/2 (messages.pl), print_query_result/1 and
% ask/4 (questions.pl); the debugger state words (search_paths.pl);
% ttyread/2, setprompt/2, flush_output/1, nl/1, set_input/1,
% set_output/1, reset_dec10_streams/0, bind_var_names/1 (io);
% reclaim_erased/0, trimcore/0, run_hooks/1, reset_abort_count/0,
% run_toplevel/1, abort_chain_cleanup/0, type_in_module/1, call/2,
% interpret_goal/2 and the stubs term_has_cycle/2 and leave_level_regions/0
% (kernel); call_directive/3
% and the loader's clean-up after an abort (loader); emacs_mode_line/0
% (editor interface).

% listener: the normal listener, then the end of a break level.
listener :-
    emacs_mode_line,
    listener(normal),
    break_level(Level),
    (   Level =\= 0
    ->  print_message(informational, end_break_level(Level))
    ;   true
    ),
    emacs_mode_line.

% listener(+Mode): the loop, restarted after any error that escapes a query.
% The restart backtracks into the repeat, so every error comes back to this
% level with the stacks the failed query used given back; restarting by a
% call from the handler would nest one listener deeper per error.
listener(Mode) :-
    repeat,
        on_exception(E, listener_loop(Mode), listener_error(E)),
    !.

% listener_error(+E): prints the error, then leaves the critical regions
% that the query entered with block_events/1 and abandoned, so that
% interrupts reach the listener again; fails to restart the loop.
listener_error(E) :-
    print_message(error, E),
    leave_level_regions,
    fail.

% listener_prompts(+Mode, -QueryPrompt, -ContinuationPrompt)
listener_prompts(boot, '(boot) ?- ', '|: ') :-
    !.
listener_prompts(_, '| ?- ', '|: ').

listener_loop(Mode) :-
    listener_prompts(Mode, QueryPrompt, ContPrompt),
    repeat,
        before_query(Mode, QueryPrompt),
        ttyread(Query, VarNames),
        setprompt(0, ContPrompt),
        print_message(silent, top_level_goal),
        reset_abort_count,
        execute_query(Query, VarNames, Mode),
    !.

% before_query(+Mode, +Prompt): the work before each query is read.
before_query(Mode, Prompt) :-
    reclaim_erased,
    trimcore,
    install_interrupt_trap,
    listener_newline,
    listener_hooks(Mode),
    setprompt(0, Prompt),
    typein_module(M),
    break_level(Level),
    current_debug_mode_name(ModeName),
    print_message(help, top_level(M, Level, ModeName)),
    emacs_mode_line.

% The hooks registered for the listener run in normal mode only: the boot
% listener runs before the system has any.
listener_hooks(boot) :-
    !.
listener_hooks(_) :-
    run_hooks(listener).

% typein_module(-M): the type-in module; user until the module system
% answers.
typein_module(M) :-
    on_exception(_, type_in_module(M0), fail),
    !,
    M = M0.
typein_module(user).

% listener_newline: top_newline before a query is read and at the end of
% the input. An output that
% refuses its bytes (a full device, a closed pipe) keeps refusing them, so
% its error is printed and the listener goes on to read the next query: let
% out of the loop, it would restart the loop and meet the same error again
% without ever reading.
listener_newline :-
    on_exception(E, top_newline, print_message(error, E)).

% top_newline: a newline on the message stream once the output is flushed.
top_newline :-
    flush_output(user_output),
    (   under_emacs
    ->  nl(user_output)
    ;   nl(user_error)
    ).

% execute_query(+Query, +VarNames, +Mode): fails after every ordinary
% query; succeeds at the end of the input.
execute_query(Query, _, _) :-
    var(Query),
    !,
    typein_module(M),
    debugger:call(Query, M).
execute_query(Query, _, _) :-
    Query == end_of_file,
    !,
    listener_newline.
execute_query(Query, VarNames, Mode) :-
    typein_module(M),
    run_query(Query, M, VarNames, Mode),
    fail.

% run_query(+Goal, +Module)
run_query(Goal, Module) :-
    run_query(Goal, Module, [], normal).

% run_query(+Query, +Module, +VarNames, +Mode)
run_query((:- G), Module, _, _) :-
    !,
    call_directive(G, Module, user).
run_query((?- G), Module, VarNames, Mode) :-
    !,
    run_query(G, Module, VarNames, Mode).
run_query(Query, Module, VarNames, Mode) :-
    sync_debug_mode,
    query_var_names(Query, VarNames, Bindings),
    call_query_goal(Query, Module, Mode),
    top_newline,
    print_answer(Bindings),
    !.
run_query(_, _, _, _).

% call_query_goal(+Goal, +Module, +Mode): the answers of the query; after
% the last one "no".
call_query_goal(Goal, Module, boot) :-
    interpret_boot_goal(Goal, Module).
call_query_goal(Goal, Module, normal) :-
    debugger:call(Goal, Module).
call_query_goal(_, _, _) :-
    top_newline,
    print_query_result(no),
    fail.

% print_answer(+Bindings): "yes" without bindings; else each class of
% variables with one value, then the question whether to look for more
% (a RETURN ends the query, ";" fails back into it).
print_answer([]) :-
    !,
    print_query_result(yes).
print_answer(Bindings) :-
    binding_classes(Bindings, Classes),
    print_bindings(Classes, Bindings),
    ask(toplevel, '', toplevel, yes).

% binding_classes(+Bindings, -Classes): Names-Value, the names of the
% variables whose values are identical grouped in order of first
% occurrence.
binding_classes([], []).
binding_classes([Name = Value|Bs], [[Name|Names]-Value|Classes]) :-
    same_value(Bs, Value, Names, Rest),
    binding_classes(Rest, Classes).

same_value([], _, [], []).
same_value([Name = V|Bs], Value, [Name|Names], Rest) :-
    V == Value,
    !,
    same_value(Bs, Value, Names, Rest).
same_value([B|Bs], Value, Names, [B|Rest]) :-
    same_value(Bs, Value, Names, Rest).

% print_bindings(+Classes, +Bindings): every class but the last as a help
% message ending in a comma, the last as the query's result.
print_bindings([Names-Value], Bindings) :-
    !,
    \+ \+ ( named_value(Value, Bindings),
            shown_value(Value, Shown),
            print_query_result(bindings(vars(Names), binding(Shown), punct([]))) ).
print_bindings([Names-Value|Classes], Bindings) :-
    \+ \+ ( named_value(Value, Bindings),
            shown_value(Value, Shown),
            print_message(help, bindings(vars(Names), binding(Shown), punct(","))) ),
    print_bindings(Classes, Bindings).

% shown_value(+Value, -Shown): the value as the answer shows it. No writer
% can finish a cyclic value, so it is shown cut to a finite view: below
% 10 levels of nesting, or past 100 compound terms in all, a subterm
% becomes the atom '...' (a cut list tail prints as "|...]").
shown_value(Value, Shown) :-
    compound(Value),
    term_has_cycle(Value, 1),
    !,
    finite_view(Value, 10, 100, _, Shown).
shown_value(Value, Value).

% finite_view(+T, +Depth, +Budget0, -Budget, -View): View is T cut at
% Depth levels and after Budget0 compound terms; Budget is what is left.
finite_view(T, _, B, B, T) :-
    \+ compound(T),
    !.
finite_view(_, D, B, B, '...') :-
    (   D =< 0
    ;   B =< 0
    ),
    !.
finite_view(T, D, B0, B, View) :-
    functor(T, Name, Arity),
    functor(View, Name, Arity),
    D1 is D - 1,
    B1 is B0 - 1,
    finite_view_args(1, Arity, T, D1, B1, B, View).

finite_view_args(I, Arity, _, _, B, B, _) :-
    I > Arity,
    !.
finite_view_args(I, Arity, T, D, B0, B, View) :-
    arg(I, T, A),
    arg(I, View, V),
    finite_view(A, D, B0, B1, V),
    I1 is I + 1,
    finite_view_args(I1, Arity, T, D, B1, B, View).

% named_value(+Value, +Bindings): unbound query variables inside a bound
% value print by their names.
named_value(Value, _) :-
    var(Value),
    !.
named_value(_, Bindings) :-
    bind_var_names(Bindings).

% query_var_names(+Query, +VarNames, -Bindings): Name = Var for each named
% variable of the query, in order of first occurrence.
query_var_names(Query, VarNames, Bindings) :-
    query_variables(Query, VarNames, Bindings0, []),
    first_names(Bindings0, [], Bindings).

query_variables(T, VarNames, B0, B) :-
    var(T),
    !,
    (   variable_name(VarNames, T, Name)
    ->  B0 = [Name = T|B]
    ;   B0 = B
    ).
query_variables(T, _, B, B) :-
    atomic(T),
    !.
query_variables(T, VarNames, B0, B) :-
    functor(T, _, N),
    argument_variables(1, N, T, VarNames, B0, B).

argument_variables(I, N, _, _, B, B) :-
    I > N,
    !.
argument_variables(I, N, T, VarNames, B0, B) :-
    arg(I, T, A),
    query_variables(A, VarNames, B0, B1),
    I1 is I + 1,
    argument_variables(I1, N, T, VarNames, B1, B).

variable_name([Name = V|_], T, Name) :-
    V == T,
    !.
variable_name([_|VarNames], T, Name) :-
    variable_name(VarNames, T, Name).

first_names([], _, []).
first_names([Name = _|Bs], Seen, Out) :-
    name_seen(Seen, Name),
    !,
    first_names(Bs, Seen, Out).
first_names([B|Bs], Seen, [B|Out]) :-
    B = (Name = _),
    first_names(Bs, [Name|Seen], Out).

name_seen([N|_], N) :-
    !.
name_seen([_|Ns], N) :-
    name_seen(Ns, N).

% break: a nested top level with the debugger off; the debugger's state
% is restored afterwards.
break :-
    save_top_state(S),
    debugger_mode(1),
    run_toplevel(_),
    restore_top_state(S),
    emacs_mode_line.

% The bodies of the top-level entries.
break_level_listener :-
    break_level(N),
    print_message(informational, break_level(N)),
    listener.

abort_level_listener :-
    flush_output(user_output),
    flush_output(user_error),
    print_message(error, execution_aborted),
    reset_after_abort,
    listener.

abort_during_start_up :-
    flush_output(user_output),
    flush_output(user_error),
    print_message(error, execution_aborted),
    set_exitstatus(1),
    prolog_event(3, _).

% reset_after_abort: the critical regions the abandoned query entered, the
% standard streams, the debugger and the loader after an abort.
reset_after_abort :-
    on_exception(E, abort_cleanup, print_message(error, E)).

abort_cleanup :-
    leave_level_regions,
    set_input(user),
    set_output(user),
    abort_chain_cleanup,
    Mode is integer_at(debug_mode),
    (   Mode =:= 9
    ->  linked_step(noprofile)
    ;   true
    ),
    reset_dec10_streams,
    linked_step(loader_abort_cleanup),
    linked_step(save_abort_cleanup).

% linked_step(+G): G, skipped while the subsystem that defines it is not
% linked into the system (the call raises an existence error for G's own
% procedure).
linked_step(G) :-
    functor(G, N, A),
    on_exception(E, '$Vantrel: call'(G), missing_step(E, N, A)).

missing_step(existence_error(_, _, procedure, Spec, _), N, A) :-
    (   Spec = N/A
    ;   Spec = _:N/A
    ),
    !.
missing_step(E, _, _) :-
    raise_exception(E).

% read_directive_loop: one directive read under its own prompt and run in
% the type-in module with the debugger off; every binding is undone.
read_directive_loop :-
    current_output(Out),
    current_input(In),
    set_output(user_output),
    set_input(user_input),
    prompt(OldPrompt, '| :- '),
    save_top_state(S),
    Effective is integer_at(debug_mode),
    assign(integer_at(debug_mode), 1),
    install_debugger_hooks,
    fresh_line,
    read(T),
    typein_module(M),
    call_directive(T, M, ''),
    assign(integer_at(debug_mode), Effective),
    install_debugger_hooks,
    restore_top_state(S),
    prompt(_, OldPrompt),
    set_input(In),
    set_output(Out),
    fail.
read_directive_loop.

% interpret_boot_goal(+Goal, +Module): the boot listener's interpreter of
% the control constructs; other goals are looked up and applied.
interpret_boot_goal(fail, _) :-
    !,
    fail.
interpret_boot_goal(true, _) :-
    !.
interpret_boot_goal((A, B), M) :-
    !,
    interpret_boot_goal(A, M),
    interpret_boot_goal(B, M).
interpret_boot_goal((If -> Then ; _), M) :-
    interpret_boot_goal(If, M),
    !,
    interpret_boot_goal(Then, M).
interpret_boot_goal((_ -> _ ; Else), M) :-
    !,
    interpret_boot_goal(Else, M).
interpret_boot_goal((A ; _), M) :-
    interpret_boot_goal(A, M).
interpret_boot_goal((_ ; B), M) :-
    !,
    interpret_boot_goal(B, M).
interpret_boot_goal(\+ G, M) :-
    !,
    \+ interpret_boot_goal(G, M).
interpret_boot_goal(G, M) :-
    interpret_goal(G, M).
