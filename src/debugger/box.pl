% box.pl: the procedure box. A traced call opens a choice point of
% debugger_repeat/5 (the box) whose saved arguments are the invocation
% number, the recorded Head goal, the procedure, the goal and the caller;
% the ports Call, Exit, Done, Redo, Fail and Exception are shown through
% the installed user interface, whose disposition is carried out here.
%
% Relies on modes.pl, the standard interface (standard_interface.pl),
% run_port_advice/3 (advice.pl) and code_owner/2 (traps.pl);
% the stubs choice_point_term/3, choice_point_integer/3,
% put_choice_point_term/3 (kernel); apply_by_kind/2, '$undefined_trap'/2
% (metacall.pl); procedure_kind_code/2, procedure_name_arity_module/4 and
% resolve_import/4 (kernel); on_exception/3, raise_exception/1, abort/0.

:- module(debugger, []).

% debugger_repeat(+Inv, +Recorded, +Proc, +Goal, +Caller): the box: its
% first clause opens it, its second runs the Call steps again when the box
% is backtracked into.
debugger_repeat(_, _, _, _, _).
debugger_repeat(Inv, R, Proc, Goal, Caller) :-
    debugger_repeat(Inv, R, Proc, Goal, Caller).

% The box's saved arguments: words 7 to 11 of its choice point.
box_argument(Box, N, Value) :-
    Word is 6 + N,
    system:choice_point_term(Box, Word, Value).

box_invocation(Box, I) :-
    box_argument(Box, 1, I).
box_procedure(Box, P) :-
    box_argument(Box, 3, P).
box_goal(Box, G) :-
    box_argument(Box, 4, G).
box_caller(Box, C) :-
    box_argument(Box, 5, C).

% box_spied(+Box): the box's procedure carries a spypoint, or a call
% spypoint names it and the box's caller.
box_spied(Box) :-
    box_procedure(Box, P),
    integer(P),
    P =\= 0,
    system:procedure_flags(P, F),
    F /\ 4 =:= 4,
    !.
box_spied(Box) :-
    box_procedure(Box, P),
    box_caller(Box, C),
    call_spied(P, C, Box).

% debug_advice_trap(+Goal, +Proc, +Caller): the box around a call.
debug_advice_trap(Goal, Proc, _) :-
    state(active, 1),
    !,
    apply_goal(Goal, Proc).
debug_advice_trap(Goal, Proc, Caller) :-
    integer(Proc),
    Proc =\= 0,
    system:procedure_flags(Proc, F),
    F /\ 64 =:= 64,
    !,
    (   state(pending_caller, -1)
    ->  set_state(pending_caller, Caller)
    ;   true
    ),
    system:apply_by_kind(Goal, Proc).
debug_advice_trap(Goal, Proc, Caller) :-
    imported_placeholder(Proc),
    !,
    (   state(pending_caller, -1)
    ->  set_state(pending_caller, Caller)
    ;   true
    ),
    system:apply_by_kind(Goal, Proc).
debug_advice_trap(Goal, Proc, Caller0) :-
    (   state(pending_caller, Pending),
        Pending =\= -1
    ->  Caller = Pending,
        set_state(pending_caller, -1)
    ;   Caller = Caller0
    ),
    state(invocation, I0),
    Inv is I0 + 1,
    set_state(invocation, Inv),
    set_state(continue_flag, 1),
    '$Vantrel: choice'(Before),
    debugger_repeat(Inv, -1, Proc, Goal, Caller),
    '$Vantrel: choice'(Box),
    port_advice(Proc, Goal, 'Call'),
    trace('Call', Proc, Goal, Before, Box, ''),
    system:on_exception(E,
                        debugger:run_goal(Goal, Proc, Det),
                        debugger:exception_port(E, Proc, Goal, Before, Box)),
    '$Vantrel: choice'(After),
    set_state(continue_flag, 1),
    (   Det == true
    ->  done_port(Proc, Goal, Before, Box),
        '$Vantrel: !'(Before)
    ;   exit_port(Proc, Goal, After, Box)
    ).

% call_hook_trap(+Goal, +Proc, +Site): the box around a call diverted by
% the engine's call hook, which names the calling instruction; the box
% credits the procedure whose clause holds it.
call_hook_trap(Goal, Proc, Site) :-
    code_owner(Site, Caller),
    debug_advice_trap(Goal, Proc, Caller).

% imported_placeholder(+Proc): a procedure without a definition whose name
% its module sees from another module (a call compiled before the import
% link was made). It runs unboxed: the undefined-procedure trap makes the
% link and calls through it, and the exporter's procedure shows the box.
imported_placeholder(Proc) :-
    integer(Proc),
    Proc =\= 0,
    system:procedure_kind_code(Proc, 0),
    system:procedure_name_arity_module(Proc, N, A, M),
    system:resolve_import(N, A, M, D),
    D \== M.

% run_goal(+Goal, +Proc, -Det): the goal run; Det is true when it left no
% choice point of its own (the catcher's frame around it does not count).
run_goal(Goal, Proc, Det) :-
    '$Vantrel: choice'(Entry),
    apply_goal(Goal, Proc),
    '$Vantrel: choice'(Exit),
    (   Exit =:= Entry
    ->  Det = true
    ;   Det = false
    ).

% apply_goal(+Goal, +Proc): the goal applied to its procedure; a goal
% boxed without one (call/1 given for the procedure) is meta-called.
apply_goal(Goal, Proc) :-
    integer(Proc),
    !,
    system:apply_by_kind(Goal, Proc).
apply_goal(Goal, _) :-
    system:'$Vantrel: call'(Goal).

% port_advice(+Proc, +Goal, +Port): the advice of a procedure's port (a
% box of a goal with no procedure, such as the undefined-procedure
% handler's call/1, has none).
port_advice(Proc, Goal, Port) :-
    integer(Proc),
    Proc =\= 0,
    !,
    run_port_advice(Proc, Goal, Port).
port_advice(_, _, _).

done_port(Proc, Goal, Before, Box) :-
    system:repeat,
    port_advice(Proc, Goal, 'Done'),
    trace('Done', Proc, Goal, Before, Box, ''),
    !.

exit_port(Proc, Goal, After, Box) :-
    system:repeat,
    port_advice(Proc, Goal, 'Exit'),
    trace('Exit', Proc, Goal, After, Box, '').

% break_advice_trap(+Goal, +Proc, +Caller)
break_advice_trap(Goal, Proc, _) :-
    system:procedure_kind_code(Proc, 0),
    !,
    system:undefined_trap(Goal, Proc).
break_advice_trap(Goal, Proc, Caller) :-
    debug_advice_trap(Goal, Proc, Caller).

% debug_interrupt_trap(+Goal, +Proc, +Caller): after an interrupt answered
% with tracing, the user mode becomes the effective one.
debug_interrupt_trap(Goal, Proc, Caller) :-
    state(effective_mode, M),
    set_state(user_mode, M),
    install_debugger_hooks,
    system:emacs_mode_line,
    debug_advice_trap(Goal, Proc, Caller).

% exception_port(+E, +Proc, +Goal, +Before, +Box)
exception_port(E, _, _, _, _) :-
    E = resource_error(_, memory, _),
    !,
    system:raise_exception(E).
exception_port(E, Proc, Goal, Before, Box) :-
    (   state(effective_mode, 1)
    ->  true
    ;   set_state(continue_flag, 1),
        set_state(effective_mode, 5),
        install_debugger_hooks,
        \+ \+ trace('Exception', Proc, Goal, Before, Box, E)
    ->  true
    ;   true
    ),
    system:raise_exception(E).

% shown_port(+Port, -Shown)
shown_port('Head', 'Head') :-
    !.
shown_port('Exception', 'Exception') :-
    !.
shown_port('Call', 'Call') :-
    state(effective_mode, 5),
    !,
    set_state(continue_flag, 1).
shown_port(Port, Port) :-
    state(continue_flag, 1),
    !.
shown_port('Call', 'Fail').
shown_port('Exit', 'Redo').
shown_port('Done', 'Fail').

% trace(+Port, +Proc, +Goal, +Before, +Box, +Extra): show the port, carry
% out the disposition and fail into the second clause, which lets the run
% go on (continue flag 1) or makes the box fail.
trace(Port0, Proc, Goal, _, Box, Extra) :-
    shown_port(Port0, Port),
    show_port(Port, Proc, Goal, Box),
    Inv = debug(Port, Proc, Box, Extra),
    state(effective_mode, Mode),
    (   mode_disposition(Mode, Default)
    ->  true
    ;   Default = creep
    ),
    save_basic_state(State),
    set_state(active, 1),
    install_debugger_hooks,
    (   system:on_exception(E,
                            debugger:debugger_user_interface(Inv, Default, D0),
                            debugger:interface_error(E, D0))
    ->  D = D0
    ;   D = creep
    ),
    restore_basic_state(State),
    set_state(active, 0),
    install_debugger_hooks,
    clear_skip_mark(Box),
    execute_disposition(D, Inv),
    instrument_boxed(Proc),
    fail.
trace(_, _, _, Before, _, _) :-
    (   state(continue_flag, 1)
    ->  set_state(continue_flag, 0)
    ;   '$Vantrel: !'(Before),
        fail
    ).

% clear_skip_mark(+Box): a skipped invocation's number made positive again.
clear_skip_mark(Box) :-
    box_invocation(Box, I),
    I < 0,
    !,
    Pos is -I,
    system:put_choice_point_term(Box, 7, Pos).
clear_skip_mark(_).

interface_error(E, creep) :-
    system:print_message(warning, debugger_error(creep, E)).

% show_port(+Port, +Proc, +Goal, +Box): whether the mode shows the port.
show_port(_, _, _, _) :-
    state(effective_mode, 1),
    !,
    fail.
show_port(_, _, _, Box) :-
    box_invocation(Box, I),
    I < 0,
    !.
show_port(_, _, Goal, _) :-
    nonvar(Goal),
    Goal = '$Vantrel: error_code'(_),
    !,
    fail.
show_port(_, _, Goal, Box) :-
    box_caller(Box, Caller),
    port_filter(Goal, Caller),
    !,
    fail.
show_port(_, _, _, _) :-
    state(active, 1),
    !,
    fail.
show_port(_, _, _, _) :-
    state(effective_mode, M),
    (   M =:= 2
    ;   M =:= 5
    ),
    !.
show_port(_, _, _, Box) :-
    state(effective_mode, M),
    (   M =:= 3
    ;   M =:= 7
    ;   M =:= 8
    ),
    box_spied(Box).

% port_filter(+Goal, +Caller): the goal is a built-in called from a
% hidden caller, a locked procedure (the system's own code), whose insides
% the debugger does not show.
port_filter(Goal, Caller) :-
    integer(Caller),
    Caller =\= 0,
    system:procedure_flags(Caller, F),
    F /\ 4096 =:= 4096,
    strip_goal(Goal, _, G),
    callable(G),
    functor(G, N, A),
    system:is_built_in(N, A).

% The five state words kept across the interface.
save_basic_state(s(C, I, S, A, M)) :-
    state(continue_flag, C),
    state(invocation, I),
    state(spare, S),
    state(active, A),
    state(effective_mode, M).
restore_basic_state(s(C, I, S, _, _)) :-
    set_state(continue_flag, C),
    set_state(invocation, I),
    set_state(spare, S).

% execute_disposition(+D, +Inv)
execute_disposition(retry(N), Inv) :-
    !,
    set_state(effective_mode, 2),
    install_debugger_hooks,
    set_state(continue_flag, 1),
    system:print_message(informational, debugger(retrying)),
    retry_box(N, Inv).
execute_disposition(fail(N), Inv) :-
    !,
    set_state(continue_flag, 0),
    retry_box(N, Inv).
execute_disposition(skip(N), Inv) :-
    !,
    skip_box(N, Inv, 4).
execute_disposition(quasi_skip(N), Inv) :-
    !,
    skip_box(N, Inv, 7).
execute_disposition(abort, _) :-
    !,
    system:abort.
execute_disposition(error(E), _) :-
    !,
    system:raise_exception(E).
execute_disposition(D, _) :-
    disposition_mode(D, M),
    !,
    set_state(effective_mode, M),
    install_debugger_hooks.
execute_disposition(_, _).

% retry_box(+N, +Inv): cut back to the box of invocation N (-1, or a
% number no open box has: this one) and fail into it, which calls the goal
% again (continue flag 1) or makes it fail (0). The box keeps its number;
% the boxes opened after it take the numbers after it again.
retry_box(N, debug(_, _, Box0, _)) :-
    target_box(N, Box0, Box),
    box_invocation(Box, I0),
    I is abs(I0),
    set_state(invocation, I),
    '$Vantrel: !'(Box),
    fail.

% target_box(+N, +Box0, -Box): the open box of invocation N, Box0 itself or
% one of its ancestors; Box0 when N is -1 or names none of them.
target_box(N, Box0, Box) :-
    N > 0,
    box_of_invocation(N, Box0, Found),
    !,
    Box = Found.
target_box(_, Box, Box).

box_of_invocation(N, Box, Box) :-
    box_invocation(Box, I),
    abs(I) =:= N,
    !.
box_of_invocation(N, Box, Found) :-
    parent_box(Box, Parent),
    box_of_invocation(N, Parent, Found).

% skip_box(+N, +Inv, +Mode): mark invocation N (as retry_box/2 finds it)
% as skipped (its number negated) and switch to the mode.
skip_box(N, debug(_, _, Box0, _), Mode) :-
    target_box(N, Box0, Box),
    box_invocation(Box, I),
    I > 0,
    !,
    Neg is -I,
    system:put_choice_point_term(Box, 7, Neg),
    set_state(effective_mode, Mode),
    install_debugger_hooks.
skip_box(_, _, _) :-
    set_state(effective_mode, 2),
    install_debugger_hooks.
