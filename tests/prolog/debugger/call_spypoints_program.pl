% Fixture of the call spypoint and unlock tables: callers and called
% procedures, and helpers that run a goal in a chosen user mode of the
% debugger without switching it (no instrumenting, no hooks).

caller :- callee.
other_caller :- callee.
callee.

guarded.

% in_user_mode(+Mode, +Goal): Goal once with the debugger's user mode word
% set to Mode; the word is given back whatever Goal does.
in_user_mode(Mode, Goal) :-
    debugger:state(user_mode, Old),
    debugger:set_state(user_mode, Mode),
    on_exception(E, (call(Goal) -> R = true ; R = false), R = raised(E)),
    debugger:set_state(user_mode, Old),
    result(R).

result(true).
result(raised(E)) :-
    raise_exception(E).

% marked(+Caller, +Called): the mark of a call spypoint between the two
% procedures of module user is there.
marked(CN/CA, N/A) :-
    find_procedure_ref(N, A, user, P),
    find_procedure_ref(CN, CA, user, C),
    advice_data:broken(P, C).

% marks(-Marks): how many marks there are.
marks(Count) :-
    findall(x, advice_data:broken(_, _), L),
    length(L, Count).

% without_call_spypoints: every call spypoint and mark gone.
without_call_spypoints :-
    retractall(advice_data:breakpoint(_, _, _, _)),
    retractall(advice_data:broken(_, _)).


ref_of(N/A, P) :-
    find_procedure_ref(N, A, user, P).

% lock(+Name/Arity): the procedure's lock bit set.
lock(NA) :-
    ref_of(NA, P),
    procedure_flags(P, F),
    F1 is F \/ 4096,
    set_procedure_flags(P, F1).

% lock_bits(+Name/Arity, -Bits): its lock and unlocked-while-debugging
% bits.
lock_bits(NA, Bits) :-
    ref_of(NA, P),
    procedure_flags(P, F),
    Bits is F /\ (4096 \/ 1024).

% unlock_done(+Name/Arity): those bits cleared and the procedure's code
% plain again.
unlock_done(NA) :-
    ref_of(NA, P),
    procedure_flags(P, F),
    F1 is F /\ \(4096 \/ 1024),
    set_procedure_flags(P, F1),
    instrument_procedure(1, 1, P).

% credited_caller(+Goal, +Site, -Caller): the caller credited to the box
% that the debugger's call hook trap opens for Goal, a call of a procedure
% of user from the instruction at Site, as an installed interface reads it
% from the box at the Call port. The trap runs in trace mode (its hooks
% installed only while it runs); the standard interface comes back.
:- dynamic credited/1.

credited_caller(Goal, Site, Caller) :-
    retractall(credited(_)),
    functor(Goal, N, A),
    find_procedure_ref(N, A, user, P),
    debugger:'$Vantrel: debugger'(_, user:recording_interface),
    debugger:state(effective_mode, Old),
    debugger:set_state(effective_mode, 2),
    on_exception(E, (debugger:call_hook_trap(Goal, P, Site) -> R = true ; R = false), R = raised(E)),
    debugger:set_state(effective_mode, Old),
    debugger:install_debugger_hooks,
    debugger:'$Vantrel: debugger'(_, standard),
    result(R),
    credited(Caller),
    !.

recording_interface(debug('Call', _, Box, _), _, creep) :-
    !,
    debugger:box_caller(Box, C),
    assertz(credited(C)).
recording_interface(_, _, creep).
