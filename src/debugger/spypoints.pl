% spypoints.pl: spy/1, nospy/1, nospyall/0 and the spypoint interface of
% the debugger front ends. A spypoint is a fact spypoint(Name/Arity, Module)
% and bit 4 of the procedure's flags, which the debugger's traps read.
%
% Relies on modes.pl; print_message/2, raise_exception/1, block_events/1,
% unblock_events/1, the stubs find_procedure_ref/4 and instrument_entry/1,
% procedure_flags/2 and set_procedure_flags/2 (kernel).

:- module(debugger, []).

:- dynamic spypoint/2.

% spy(+Spec): a spypoint on every procedure the specification names; the
% debugger is turned on (debug) when it is off.
spy(Spec) :-
    var(Spec),
    !,
    system:raise_exception(instantiation_error(spy(Spec), 1)).
spy(Spec) :-
    state(user_mode, M),
    (   M =:= 1
    ->  set_mode(3)
    ;   true
    ),
    spy_specs(Spec, add).

% nospy(+Spec)
nospy(Spec) :-
    var(Spec),
    !,
    system:raise_exception(instantiation_error(nospy(Spec), 1)).
nospy(Spec) :-
    spy_specs(Spec, remove).

% nospyall: every spypoint removed.
nospyall :-
    system:print_message(informational, spy(nospyall)),
    system:block_events(1),
    (   spypoint(N/A, M),
        system:retract_module(spypoint(N/A, M), debugger),
        set_spy_bit(N, A, M, 0),
        fail
    ;   true
    ),
    system:unblock_events(1).

spy_specs([], _) :-
    !.
spy_specs([S|Ss], Op) :-
    !,
    spy_specs(S, Op),
    spy_specs(Ss, Op).
spy_specs((S, Ss), Op) :-
    !,
    spy_specs(S, Op),
    spy_specs(Ss, Op).
spy_specs(Spec, Op) :-
    spec_procedures(Spec, Procs),
    (   Procs == []
    ->  spec_parts(Spec, M, N, A),
        system:print_message(warning, advice(no_preds, N, A, M))
    ;   spy_each(Procs, Op)
    ).

spy_each([], _).
spy_each([P|Ps], Op) :-
    spy_one(Op, P),
    spy_each(Ps, Op).

spy_one(add, M:N/A) :-
    (   spypoint(N/A, M)
    ->  system:print_message(informational, advice(already_spied, M:N/A))
    ;   add_spypoint(predicate(M:N/A)),
        system:print_message(informational, advice(spypoint_placed, M:N/A))
    ).
spy_one(remove, M:N/A) :-
    (   spypoint(N/A, M)
    ->  remove_spypoint(predicate(M:N/A)),
        system:print_message(informational, advice(spypoint_removed, M:N/A))
    ;   system:print_message(informational, advice(no_spypoint, M:N/A))
    ).

% spec_parts(+Spec, -Module, -Name, -Arity): Arity unbound for any arity.
spec_parts(M:Spec, M, N, A) :-
    !,
    name_arity(Spec, N, A).
spec_parts(Spec, user, N, A) :-
    name_arity(Spec, N, A).

name_arity(N/A, N, A) :-
    !.
name_arity(N, N, _).

% spec_procedures(+Spec, -Procs): the defined procedures Module:Name/Arity.
spec_procedures(Spec, Procs) :-
    spec_parts(Spec, M, N, A),
    atom(N),
    (   integer(A)
    ->  Arities = [A]
    ;   arities(0, Arities)
    ),
    defined_of(Arities, N, M, Procs).

arities(255, [255]) :-
    !.
arities(A, [A|As]) :-
    A1 is A + 1,
    arities(A1, As).

defined_of([], _, _, []).
defined_of([A|As], N, M, Procs) :-
    (   system:find_procedure_ref(N, A, M, Ref),
        Ref =\= 0,
        system:procedure_kind_code(Ref, K),
        K =\= 0
    ->  Procs = [M:N/A|Rest]
    ;   Procs = Rest
    ),
    defined_of(As, N, M, Rest).

% add_spypoint(+Spec), remove_spypoint(+Spec), current_spypoint(?Spec)
add_spypoint(predicate(M:N/A)) :-
    system:block_events(1),
    (   spypoint(N/A, M)
    ->  true
    ;   system:assert_module(spypoint(N/A, M), debugger)
    ),
    set_spy_bit(N, A, M, 4),
    system:unblock_events(1).

remove_spypoint(predicate(M:N/A)) :-
    system:block_events(1),
    system:retractall_module(spypoint(N/A, M), debugger),
    set_spy_bit(N, A, M, 0),
    system:unblock_events(1).

current_spypoint(predicate(M:N/A)) :-
    spypoint(N/A, M).

% set_spy_bit(+N, +A, +M, +Bit): bit 4 of the flags set (4) or cleared (0),
% and the entry chosen again for the debugger.
set_spy_bit(N, A, M, Bit) :-
    (   system:find_procedure_ref(N, A, M, Ref),
        Ref =\= 0
    ->  system:procedure_flags(Ref, F),
        F1 is (F /\ \(4)) \/ Bit,
        system:set_procedure_flags(Ref, F1),
        system:instrument_entry(Ref)
    ;   true
    ).

% mark_spied_procedures, unmark_spied_procedures: the flags of the spied
% procedures after a mode change.
mark_spied_procedures :-
    (   spypoint(N/A, M),
        set_spy_bit(N, A, M, 4),
        fail
    ;   true
    ).

unmark_spied_procedures :-
    (   spypoint(N/A, M),
        system:find_procedure_ref(N, A, M, Ref),
        Ref =\= 0,
        system:procedure_flags(Ref, F),
        F1 is F /\ 8191,
        system:set_procedure_flags(Ref, F1),
        fail
    ;   true
    ).
