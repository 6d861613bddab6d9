% spypoints.pl: spy/1, nospy/1, nospyall/0 and the spypoint interface of
% the debugger front ends. A spypoint is a fact spypoint(Name/Arity, Module)
% and bit 4 of the procedure's flags, which the debugger's traps read.
%
% A call spypoint stops at the calls of one procedure made by one other
% procedure (its caller): the specification call(Caller, Called), each a
% Name/Arity or Module:Name/Arity (module user assumed), is kept as the
% fact breakpoint(CallerName/CallerArity, CallerModule, Name/Arity, Module)
% in the advice data module. While the debugger is on, each call
% spypoint whose two procedures exist is marked by broken(Called, Caller),
% the two procedures' pred_refs, which the box reads; the marks are made
% again at every mode change and after every load (debugger_after_load/0),
% since a load may define either procedure.
%
% Relies on modes.pl; print_message/2, raise_exception/1, block_events/1,
% unblock_events/1, the stubs find_procedure_ref/4 and instrument_entry/1,
% procedure_flags/2 and set_procedure_flags/2 (kernel); resolve_import/4
% (module_lookup.pl); clause_module/3, assert_module/2 and
% retractall_module/2 (the database); spec_parts/6 (predicate_specs.pl).

:- module(advice_data, []).
:- dynamic breakpoint/4.
:- dynamic broken/2.

:- module(debugger, []).

:- dynamic spypoint/2.

% spy(+Spec): a spypoint on every procedure the specification names; the
% debugger is turned on (debug) when it is off. The specification is
% checked before anything changes.
spy(Spec) :-
    check_spy_specs(Spec, spy(Spec)),
    state(user_mode, M),
    (   M =:= 1
    ->  set_mode(3)
    ;   true
    ),
    spy_specs(Spec, add).

% nospy(+Spec)
nospy(Spec) :-
    check_spy_specs(Spec, nospy(Spec)),
    spy_specs(Spec, remove).

% nospyall: every spypoint removed, call spypoints too.
nospyall :-
    system:print_message(informational, spy(nospyall)),
    system:block_events(1),
    (   spypoint(N/A, M),
        system:retract_module(spypoint(N/A, M), debugger),
        set_spy_bit(N, A, M, 0),
        fail
    ;   true
    ),
    system:retractall_module(breakpoint(_, _, _, _), advice_data),
    unmark_breakpoints,
    system:unblock_events(1).

% check_spy_specs(?Spec, +Call): every element of a spy specification is
% Name, Name/Arity or Module:Spec, or a call spypoint call(Caller, Called);
% errors name Call and argument 1.
check_spy_specs(Spec, Call) :-
    var(Spec),
    !,
    system:raise_exception(instantiation_error(Call, 1)).
check_spy_specs([], _) :-
    !.
check_spy_specs([S|Ss], Call) :-
    !,
    check_spy_specs(S, Call),
    check_spy_specs(Ss, Call).
check_spy_specs((S, Ss), Call) :-
    !,
    check_spy_specs(S, Call),
    check_spy_specs(Ss, Call).
check_spy_specs(call(_, _), _) :-
    !.
check_spy_specs(Spec, Call) :-
    spec_parts(Spec, user, Call, _, _, _).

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
spy_specs(call(Caller, Called), Op) :-
    !,
    call_spy(Op, Caller, Called).
spy_specs(Spec, Op) :-
    spec_procedures(Spec, Procs),
    (   Procs == []
    ->  spec_parts(Spec, user, Spec, M, N, A),
        system:print_message(warning, advice(no_preds, N, A, M))
    ;   spy_each(Procs, Op)
    ).

spy_each([], _).
spy_each([P|Ps], Op) :-
    spy_one(Op, P),
    spy_each(Ps, Op).

spy_one(add, M:N/A) :-
    (   spypoint(N/A, M)
    ->  system:print_message(warning, advice(already_spied, M:N/A))
    ;   add_spypoint(predicate(M:N/A)),
        system:print_message(informational, advice(spypoint_placed, M:N/A))
    ).
spy_one(remove, M:N/A) :-
    (   spypoint(N/A, M)
    ->  remove_spypoint(predicate(M:N/A)),
        system:print_message(informational, advice(spypoint_removed, M:N/A))
    ;   system:print_message(warning, advice(no_spypoint, M:N/A))
    ).

% spec_procedures(+Spec, -Procs): the defined procedures Module:Name/Arity.
spec_procedures(Spec, Procs) :-
    spec_parts(Spec, user, Spec, M, N, A),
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
add_spypoint(call(CM:CN/CA, M:N/A)) :-
    !,
    system:block_events(1),
    (   system:clause_module(breakpoint(CN/CA, CM, N/A, M), advice_data, true)
    ->  true
    ;   system:assert_module(breakpoint(CN/CA, CM, N/A, M), advice_data)
    ),
    (   debugger_on
    ->  mark_breakpoint(CN/CA, CM, N/A, M)
    ;   true
    ),
    system:unblock_events(1).
add_spypoint(predicate(M:N/A)) :-
    system:block_events(1),
    (   spypoint(N/A, M)
    ->  true
    ;   system:assert_module(spypoint(N/A, M), debugger)
    ),
    set_spy_bit(N, A, M, 4),
    system:unblock_events(1).

remove_spypoint(call(CM:CN/CA, M:N/A)) :-
    !,
    system:block_events(1),
    system:retractall_module(breakpoint(CN/CA, CM, N/A, M), advice_data),
    (   breakpoint_refs(CN/CA, CM, N/A, M, P, C)
    ->  system:retractall_module(broken(P, C), advice_data)
    ;   true
    ),
    system:unblock_events(1).
remove_spypoint(predicate(M:N/A)) :-
    system:block_events(1),
    system:retractall_module(spypoint(N/A, M), debugger),
    set_spy_bit(N, A, M, 0),
    system:unblock_events(1).

current_spypoint(predicate(M:N/A)) :-
    spypoint(N/A, M).
current_spypoint(call(CM:CN/CA, M:N/A)) :-
    system:clause_module(breakpoint(CN/CA, CM, N/A, M), advice_data, true).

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

% ---- call spypoints ---------------------------------------------------------------

% call_spy(+Op, +Caller, +Called): spy (add) or nospy (remove) of the call
% specification; both parts name one procedure each. Calls of built-ins
% are spied only in the development system.
call_spy(Op, Caller, Called) :-
    spy_goal(Op, call(Caller, Called), Call),
    functor(Call, OpName, _),
    call_spec_part(Caller, Call, CM, CN, CA),
    call_spec_part(Called, Call, M0, N, A),
    (   system:is_built_in(N, A),
        \+ system:development
    ->  system:raise_exception(permission_error(Call, OpName, 'built-in predicate', N/A, 0))
    ;   true
    ),
    called_module(N, A, M0, M),
    Spec = call(CM:CN/CA, M:N/A),
    (   Op == add
    ->  (   current_spypoint(Spec)
        ->  system:print_message(warning, advice(already_spied, Spec))
        ;   add_spypoint(Spec),
            system:print_message(informational, advice(spypoint_placed, Spec))
        )
    ;   current_spypoint(Spec)
    ->  remove_spypoint(Spec),
        system:print_message(informational, advice(spypoint_removed, Spec))
    ;   system:print_message(warning, advice(no_spypoint, Spec))
    ).

% called_module(+N, +A, +M0, -M): the module whose procedure a call of
% N/A from M0 reaches: a built-in's own module, else through the imports.
called_module(N, A, _, M) :-
    modsys_data:has_module_property(N, A, D, built_in),
    D \== user,
    !,
    M = D.
called_module(N, A, M0, M) :-
    system:resolve_import(N, A, M0, M).

spy_goal(add, S, spy(S)).
spy_goal(remove, S, nospy(S)).

% call_spec_part(+Spec, +Call, -M, -N, -A): one procedure of a call
% specification: the name and the arity must both be given.
call_spec_part(Spec, Call, M, N, A) :-
    spec_parts(Spec, user, Call, M, N, A),
    (   integer(A)
    ->  true
    ;   system:raise_exception(domain_error(Call, 1, predicate_specification, Spec, 0))
    ).

% debugger_on: the user mode shows ports (neither nodebug nor profiling).
debugger_on :-
    state(user_mode, U),
    U =\= 1,
    U =\= 9.

% breakpoint_refs(+CN/CA, +CM, +N/A, +M, -Called, -Caller): the pred_refs
% of a call spypoint's procedures, when both exist.
breakpoint_refs(CN/CA, CM, N/A, M, P, C) :-
    system:find_procedure_ref(N, A, M, P),
    P =\= 0,
    system:find_procedure_ref(CN, CA, CM, C),
    C =\= 0.

% mark_breakpoint(+CN/CA, +CM, +N/A, +M): the mark of one call spypoint.
mark_breakpoint(CN/CA, CM, N/A, M) :-
    breakpoint_refs(CN/CA, CM, N/A, M, P, C),
    !,
    (   system:clause_module(broken(P, C), advice_data, true)
    ->  true
    ;   system:assert_module(broken(P, C), advice_data)
    ).
mark_breakpoint(_, _, _, _).

% mark_breakpoints, unmark_breakpoints: the marks of every call spypoint
% made, or all taken away.
mark_breakpoints :-
    (   system:clause_module(breakpoint(CNA, CM, NA, M), advice_data, true),
        mark_breakpoint(CNA, CM, NA, M),
        fail
    ;   true
    ).

unmark_breakpoints :-
    system:retractall_module(broken(_, _), advice_data).

% debugger_after_load: a load may have defined the procedures of call
% spypoints (or defined them anew), so their marks are made again while
% the debugger is on.
debugger_after_load :-
    (   debugger_on
    ->  system:block_events(1),
        unmark_breakpoints,
        mark_breakpoints,
        system:unblock_events(1)
    ;   true
    ).

% call_spied(+Proc, +Caller, +Box): a call spypoint stops this call of
% Proc: its caller is the one credited to the box or, when none is (calls
% from interpreted clauses credit 0), the procedure of the enclosing box.
call_spied(P, Caller, Box) :-
    integer(P),
    P =\= 0,
    system:clause_module(broken(P, _), advice_data, true),
    !,
    (   integer(Caller),
        Caller =\= 0,
        system:clause_module(broken(P, Caller), advice_data, true)
    ->  true
    ;   parent_box(Box, Parent),
        box_procedure(Parent, C),
        integer(C),
        system:clause_module(broken(P, C), advice_data, true)
    ->  true
    ).
