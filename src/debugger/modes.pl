% modes.pl: the debugger's modes, the hooks and stubs each mode installs,
% the user commands that switch the debugger, leashing and debugging/0.
%
% The state lives in words of the system-variable record, next to the
% effective mode (debug_mode): the user mode, the continue flag, the
% invocation counter, a spare word, the debugger-active flag, the leash
% mask, the pending caller and the spied leash mask.
%
% Relies on assign/2, print_message/2, raise_exception/1, block_events/1,
% unblock_events/1, the stubs instrument_all_procedures/2,
% instrument_for_mode/1 and instrument_entry/1 (kernel); the box and the
% spypoints (box.pl, spypoints.pl); emacs_mode_line/0 (editor interface).

:- module(debugger, []).

% state_address(?Name, -Address): the debugger's words of the record.
state_address(effective_mode, A) :- A is debug_mode.
state_address(user_mode, A) :- A is debug_mode + 4.
state_address(continue_flag, A) :- A is debug_mode + 8.
state_address(invocation, A) :- A is debug_mode + 12.
state_address(spare, A) :- A is debug_mode + 16.
state_address(active, A) :- A is debug_mode + 20.
state_address(leash_mask, A) :- A is debug_mode + 28.
state_address(pending_caller, A) :- A is debug_mode + 100.
state_address(spied_leash_mask, A) :- A is debug_mode + 104.

% The words are read and written with the name given, and leave no choice
% point: the box notes the newest choice point after reading the invocation
% counter, and one left there would make every goal that calls a traced
% procedure look nondeterministic (Exit for Done).
state(Name, Value) :-
    state_address(Name, A),
    !,
    Value is integer_at(A).

set_state(Name, Value) :-
    state_address(Name, A),
    !,
    system:assign(integer_at(A), Value).

% debugger_mode(?M): M unbound: the user mode; M bound: M becomes the user
% and the effective mode.
debugger_mode(M) :-
    var(M),
    !,
    state(user_mode, M).
debugger_mode(M) :-
    integer(M),
    set_mode(M).

% set_debug_mode(-Old, +New): Old is the effective mode; unless it is 9
% (profiling) or already New, the effective mode becomes New and the hooks
% are installed again.
set_debug_mode(Old, New) :-
    state(effective_mode, Mode),
    Old = Mode,
    (   integer(New),
        Mode =\= 9,
        Mode =\= New
    ->  set_state(effective_mode, New),
        install_debugger_hooks
    ;   true
    ).

% set_mode(+M): make M the user and the effective mode.
set_mode(M) :-
    state(user_mode, M),
    !,
    (   state(effective_mode, M)
    ->  true
    ;   set_state(effective_mode, M),
        install_debugger_hooks
    ).
set_mode(M) :-
    state(user_mode, Old),
    set_state(user_mode, M),
    set_state(effective_mode, M),
    (   M =:= 1
    ->  unmark_spied_procedures,
        unmark_breakpoints,
        system:instrument_all_procedures(1, 1)
    ;   system:block_events(1),
        system:instrument_for_mode(M),
        restore_trap_entries,
        system:unblock_events(1),
        mark_spied_procedures,
        mark_breakpoints
    ),
    install_debugger_hooks,
    mode_change_message(Old, M),
    system:emacs_mode_line.

mode_change_message(9, 1) :-
    !,
    system:print_message(informational, profile_message(off)).
mode_change_message(_, 9) :-
    !,
    system:print_message(informational, profile_message(on)).
mode_change_message(_, M) :-
    debug_message(M).

% The user commands.
trace :-
    mode_command(trace, 2).
debug :-
    mode_command(debug, 3).
nodebug :-
    mode_command(nodebug, 1).
notrace :-
    mode_command(notrace, 1).

mode_command(Cmd, _) :-
    state(user_mode, 9),
    !,
    system:raise_exception(context_error(Cmd, when(profiling), debug)).
mode_command(_, M) :-
    set_mode(M).

% debug_message(+M), debug_message(+M, _): the mode's message.
debug_message(M) :-
    mode_disposition(M, D),
    !,
    system:print_message(informational, debug_message(D)).
debug_message(_).
debug_message(M, _) :-
    mode_disposition(M, D),
    !,
    system:print_message(help, debug_status(D)).
debug_message(_, _).

% mode_disposition(?Mode, ?Disposition), disposition_mode(?D, ?Mode)
mode_disposition(1, nonstop).
mode_disposition(2, creep).
mode_disposition(3, leap).
mode_disposition(4, skip).
mode_disposition(5, error).
mode_disposition(7, quasi_skip).
mode_disposition(8, zip).

disposition_mode(nonstop, 1).
disposition_mode(creep, 2).
disposition_mode(leap, 3).
disposition_mode(skip, 4).
disposition_mode(error, 5).
disposition_mode(quasi_skip, 7).
disposition_mode(zip, 8).

% ---- hooks and stubs ----------------------------------------------------------------

% install_debugger_hooks: the procedures of the five entry stubs, the
% call hook, the two built-in hooks and the head hook for the effective
% mode (mode 1 while the debugger's own code runs). The first stub is the
% entry of interpreted procedures; the other four are the debugger entry
% stubs, the general one first.
install_debugger_hooks :-
    (   state(active, 1)
    ->  Mode = 1
    ;   state(effective_mode, Mode)
    ),
    (   debugger_hook_table(Mode, S1, S2, S3, S4, S5, Call, B1, B2, Head)
    ->  true
    ;   debugger_hook_table(1, S1, S2, S3, S4, S5, Call, B1, B2, Head)
    ),
    set_interpreter_entry(S1),
    set_stub(debugger_stub_1, S2),
    set_stub(debugger_stub_2, S3),
    set_stub(debugger_stub_3, S4),
    set_stub(debugger_stub_4, S5),
    hook_ref(Call, CallRef),
    hook_ref(B1, B1Ref),
    hook_ref(B2, B2Ref),
    hook_ref(Head, HeadRef),
    set_hook_cells(CallRef, B1Ref, B2Ref, HeadRef).

% set_hook_cells(+Call, +BuiltinA, +BuiltinB, +Head): the engine's hook
% cells: the call hook, the two built-in hooks and the head hook.
set_hook_cells(Call, BuiltinA, BuiltinB, Head) :-
    system:assign(integer_at('V9000045'), Call),
    system:assign(integer_at('V9000005'), BuiltinA),
    system:assign(integer_at('V9000004'), BuiltinB),
    system:assign(integer_at('V9000021'), Head).

% The stub's procedure operand lies 4 bytes into the stub.
set_stub(Stub, Proc) :-
    hook_ref(Proc, Ref),
    system:pseudo_word(Stub, Code),
    system:assign(address_at(Code + 4), Ref).

% set_interpreter_entry(+Proc): the procedure the entry of interpreted
% procedures calls. That entry never passes a call through (it would run
% itself again), so a procedure that cannot be found leaves it as it is.
set_interpreter_entry(Proc) :-
    hook_ref(Proc, Ref),
    Ref =\= 0,
    !,
    Code is integer_at(dynamic_entry_code),
    system:assign(address_at(Code + 4), Ref).
set_interpreter_entry(_).

% hook_ref(+Spec, -PredRef): 0 for none, else the procedure's pred_ref.
hook_ref(0, 0) :-
    !.
hook_ref(M:N/A, Ref) :-
    system:find_procedure_ref(N, A, M, Ref0),
    !,
    Ref = Ref0.
hook_ref(_, 0).

% debugger_hook_table(Mode, Stub1, Stub2, Stub3, Stub4, Stub5, CallHook,
%                     BuiltinHookA, BuiltinHookB, HeadHook)
debugger_hook_table(1, debugger:'$interpreter_hook_fast'/2, 0, 0, 0,
                    debugger:debug_advice_trap/3, 0, 0, 0, 0).
debugger_hook_table(4, debugger:'$interpreter_hook_fast'/2, 0, 0, 0,
                    debugger:debug_advice_trap/3, 0, 0, 0, 0).
debugger_hook_table(2, debugger:'$interpreter_hook'/2, debugger:debug_advice_trap/3,
                    debugger:debug_advice_trap/3, debugger:break_advice_trap/3,
                    debugger:debug_advice_trap/3, debugger:call_hook_trap/3,
                    debugger:builtin_trap/0, debugger:builtin_trap/0, debugger:head_trap/0).
debugger_hook_table(5, debugger:'$interpreter_hook'/2, debugger:debug_advice_trap/3,
                    debugger:debug_advice_trap/3, debugger:break_advice_trap/3,
                    debugger:debug_advice_trap/3, debugger:call_hook_trap/3,
                    debugger:builtin_trap/0, debugger:builtin_trap/0, debugger:head_trap/0).
debugger_hook_table(3, debugger:'$interpreter_hook'/2, debugger:debug_advice_trap/3,
                    debugger:debug_advice_trap/3, debugger:break_advice_trap/3,
                    debugger:debug_advice_trap/3, debugger:call_hook_trap/3,
                    0, debugger:builtin_trap/0, 0).
debugger_hook_table(7, debugger:'$interpreter_hook_fast'/2, debugger:debug_advice_trap/3,
                    debugger:debug_advice_trap/3, debugger:break_advice_trap/3,
                    debugger:debug_advice_trap/3, debugger:call_hook_trap/3,
                    debugger:builtin_trap/0, debugger:builtin_trap/0, 0).
debugger_hook_table(8, debugger:'$interpreter_hook_fast'/2, 0, debugger:debug_advice_trap/3,
                    debugger:break_advice_trap/3, debugger:debug_advice_trap/3,
                    debugger:call_hook_trap/3, 0, debugger:builtin_trap/0, 0).
debugger_hook_table(9, debugger:'$interpreter_hook_fast'/2, system:profile_trap/3, 0, 0, 0,
                    0, 0, 0, 0).

% debug_instrument(+Op, +PredRef): the procedure's code instrumented again
% for the debugger (Op as instrument_procedure/3 takes it).
debug_instrument(Op, P) :-
    system:instrument_procedure(Op, 1, P).

% restore_trap_entries: the debugger's own procedures run uninstrumented.
restore_trap_entries :-
    trap_procedure(N, A),
    system:find_procedure_ref(N, A, debugger, Ref),
    Ref =\= 0,
    system:instrument_procedure(1, 1, Ref),
    fail.
restore_trap_entries.

trap_procedure(debug_advice_trap, 3).
trap_procedure(call_hook_trap, 3).
trap_procedure(break_advice_trap, 3).
trap_procedure(debug_interrupt_trap, 3).
trap_procedure(head_trap, 0).
trap_procedure(builtin_trap, 0).
trap_procedure(debugger_repeat, 5).

% ---- leashing ---------------------------------------------------------------------

% port_bit(?Port, ?Bit)
port_bit(exception, 64).
port_bit(head, 32).
port_bit(done, 16).
port_bit(call, 8).
port_bit(exit, 4).
port_bit(redo, 2).
port_bit(fail, 1).

% leash_mode_value(?Name, ?Mask)
leash_mode_value(all, 127).
leash_mode_value(full, 127).
leash_mode_value(on, 127).
leash_mode_value(tight, 123).
leash_mode_value(half, 74).
leash_mode_value(loose, 72).
leash_mode_value(off, 0).

% leash(+Spec)
leash(Spec) :-
    var(Spec),
    !,
    system:raise_exception(instantiation_error(leash(Spec), 1)).
leash(Spec) :-
    leash(_, Spec).

% leash(-Old, +New)
leash(Old, New) :-
    state(leash_mask, Mask),
    mask_ports(Mask, Old),
    (   var(New)
    ->  true
    ;   leash_mask(New, NewMask)
    ->  (   NewMask =:= Mask
        ->  true
        ;   set_state(leash_mask, NewMask),
            mask_ports(NewMask, Ports),
            system:print_message(informational, debugger(leashing, Ports, NewMask))
        )
    ;   system:raise_exception(domain_error(leash(New), 1, 'leash specifications', New, 0))
    ).

% leash_mask(+Spec, -Mask)
leash_mask(N, N) :-
    integer(N),
    !,
    N >= 0,
    N =< 31.
leash_mask(Name, Mask) :-
    atom(Name),
    Name \== [],
    !,
    leash_mode_value(Name, Mask).
leash_mask(List, Mask) :-
    ports_mask(List, 0, Mask).

ports_mask([], M, M).
ports_mask([P|Ps], M0, M) :-
    atom(P),
    port_bit(P, B),
    M1 is M0 \/ B,
    ports_mask(Ps, M1, M).

% mask_ports(+Mask, -Ports): the port names, highest bit first.
mask_ports(Mask, Ports) :-
    findall_ports([exception, head, done, call, exit, redo, fail], Mask, Ports).

findall_ports([], _, []).
findall_ports([P|Ps], Mask, Ports) :-
    port_bit(P, B),
    (   Mask /\ B =:= B
    ->  Ports = [P|Rest]
    ;   Ports = Rest
    ),
    findall_ports(Ps, Mask, Rest).

% should_leash(+Inv): the port of the invocation stops for a command.
should_leash(_) :-
    state(effective_mode, 5),
    !.
should_leash(debug(Port, _, Box, _)) :-
    box_invocation(Box, I),
    I > 0,
    port_key(Port, Key),
    port_bit(Key, Bit),
    (   box_spied(Box)
    ->  state(spied_leash_mask, Mask)
    ;   state(leash_mask, Mask)
    ),
    Mask /\ Bit =:= Bit.

% unknown_flag_message(-Message): what an undefined procedure does now
% (the word unknown: 0 fail, else raise).
unknown_flag_message(M) :-
    Unknown is integer_at(unknown),
    (   Unknown =:= 0
    ->  M = undefined_procedure_fail
    ;   M = undefined_procedure_exception
    ).

port_key('Call', call).
port_key('Exit', exit).
port_key('Redo', redo).
port_key('Fail', fail).
port_key('Done', done).
port_key('Head', head).
port_key('Exception', exception).

% debugging: the mode, the leashing, the unknown flag and the spypoints.
debugging :-
    state(user_mode, M),
    debug_message(M, status),
    state(leash_mask, Mask),
    mask_ports(Mask, Ports),
    system:print_message(help, debugger(leashing, Ports, Mask)),
    unknown_flag_message(Unknown),
    system:print_message(help, Unknown),
    system:findall(P, debugger:current_spypoint(predicate(P)), Preds),
    system:findall(call(C, P), debugger:current_spypoint(call(C, P)), Calls),
    system:print_message(help, debugger(spypoints, Preds, Calls)).
