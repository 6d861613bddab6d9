% advice.pl: advice, goals run at chosen ports of a procedure.
%
% add_advice/3 records advised(Goal, Module, Port, Action, Source) in the
% advice data module: the goal as given, the module that defines it, the
% port ('Call', 'Exit', 'Redo', 'Fail' or 'Done'), the action in stored
% body form for that module and the action as written. check_advice/0,1
% turn checking on: a checking_advice(Name/Arity, Module) fact, the
% procedure flag 0x100 and the advice switch word 1. The debugger's box
% calls run_port_advice/3 at every port; it runs the matching actions of a
% procedure with flag 0x100.
%
% Relies on assert_module/2, retract_module/2, clause_module/3,
% retractall_module/2 (the database), strip_module/4 and resolve_import/4
% (module_lookup.pl), convert_body/3, clause_body/3, is_built_in/2,
% development/0, block_events/1, unblock_events/1, instrument_entry/1,
% procedure_flags/2, set_procedure_flags/2, find_or_create_procedure/4,
% interpret/3, print_message/2, and the debugger's shown_port/2;
% apply_to_predicates/3 (predicate_specs.pl) for check_advice/1 and
% nocheck_advice/1.

:- module(advice_data, []).
:- dynamic advised/5.
:- dynamic checking_advice/2.

:- module(debugger, []).

% add_advice(:Goal, +Port, :Action): Action runs whenever Goal passes Port
% (call, exit, redo, fail or done) while advice checking is on for it.
add_advice(Goal, Port, Action) :-
    Call = add_advice(Goal, Port, Action),
    advice_parts(Goal, Port, Action, Call, G, D, PortName, Source),
    system:convert_body(Source, D, Stored),
    system:assert_module(advised(G, D, PortName, Stored, Source), advice_data).

% remove_advice(:Goal, +Port, :Action): the matching advice goes.
remove_advice(Goal, Port, Action) :-
    Call = remove_advice(Goal, Port, Action),
    advice_parts(Goal, Port, Action, Call, G, D, PortName, Source),
    system:retract_module(advised(G, D, PortName, _, Source), advice_data).

% current_advice(:Goal, ?Port, :Action): the advice there is.
current_advice(Goal, Port, Action) :-
    system:strip_module(Goal, user, _, G),
    system:strip_module(Action, user, _, A),
    system:clause_module(advised(G, D, PortName, Stored, _), advice_data, true),
    port_name(Port, PortName),
    system:clause_body(Stored, D, A).

% advice_parts(+Goal, ?Port, +Action, +Call, -G, -D, -PortName, -Source):
% the checked parts of an advice: the goal G, its defining module D, the
% port's name and the action.
advice_parts(Goal, Port, Action, Call, G, D, PortName, Source) :-
    system:strip_module(Goal, user, M, G),
    system:must_be_callable(G, 1, Call),
    advice_port(Port, Call, PortName),
    system:strip_module(Action, user, _, Source),
    system:must_be_callable(Source, 3, Call),
    functor(G, N, A),
    advisable(N, A, Call),
    system:resolve_import(N, A, M, D).

advice_port(Port, Call, _) :-
    var(Port),
    !,
    system:raise_exception(instantiation_error(Call, 2)).
advice_port(Port, Call, _) :-
    \+ atom(Port),
    !,
    system:raise_exception(type_error(Call, 2, atom, Port)).
advice_port(Port, _, PortName) :-
    port_name(Port, PortName),
    !.
advice_port(Port, Call, _) :-
    system:raise_exception(domain_error(Call, 2, one_of([call, exit, redo, fail, done]), Port, '')).

% port_name(?Port, ?PortName): the ports that take advice.
port_name(call, 'Call').
port_name(exit, 'Exit').
port_name(redo, 'Redo').
port_name(fail, 'Fail').
port_name(done, 'Done').

% advisable(+N, +A, +Call): a built-in predicate takes advice only in the
% development system.
advisable(N, A, Call) :-
    system:is_built_in(N, A),
    \+ system:development,
    !,
    system:raise_exception(permission_error(Call, add_advice, 'built-in predicate', N/A, 0)).
advisable(_, _, _).

% check_advice: advice checking on for every advised predicate. The name
% is a prefix operator, so the head stands in parentheses (here and in
% nocheck_advice/0) to be read as an atom by any reader.
(check_advice) :-
    system:block_events(1),
    assign(integer_at(advice_switch), 1),
    (   advised_predicate(N, A, M),
        checking_on(N, A, M),
        fail
    ;   true
    ),
    system:unblock_events(1),
    system:print_message(informational, advice(checking_enabled)).

% nocheck_advice: advice checking off everywhere.
(nocheck_advice) :-
    system:block_events(1),
    assign(integer_at(advice_switch), 0),
    (   system:clause_module(checking_advice(N/A, M), advice_data, true),
        checking_off(N, A, M),
        fail
    ;   true
    ),
    system:unblock_events(1),
    system:print_message(informational, advice(checking_disabled)).

% check_advice(+Spec), nocheck_advice(+Spec): checking on or off for the
% predicates of Spec.
check_advice(Spec) :-
    apply_to_predicates(Spec, check_advice, check_advice(Spec)).

nocheck_advice(Spec) :-
    apply_to_predicates(Spec, nocheck_advice, nocheck_advice(Spec)).

% advised_predicate(-N, -A, -M): each advised predicate once.
advised_predicate(N, A, M) :-
    system:findall(N0/A0-M0, debugger:advised_key(N0, A0, M0), Keys),
    system:sort(Keys, Unique),
    member_key(N/A-M, Unique).

advised_key(N, A, M) :-
    system:clause_module(advised(G, M, _, _, _), advice_data, true),
    functor(G, N, A).

member_key(X, [X|_]).
member_key(X, [_|Xs]) :-
    member_key(X, Xs).

% checking_on(+N, +A, +M), checking_off(+N, +A, +M): the fact, the flag
% 0x100 and the entry of one predicate.
checking_on(N, A, M) :-
    (   system:clause_module(checking_advice(N/A, M), advice_data, true)
    ->  true
    ;   system:assert_module(checking_advice(N/A, M), advice_data)
    ),
    system:find_or_create_procedure(N, A, M, P),
    system:procedure_flags(P, F),
    F1 is F \/ 256,
    system:set_procedure_flags(P, F1),
    system:instrument_entry(P).

checking_off(N, A, M) :-
    system:retractall_module(checking_advice(N/A, M), advice_data),
    system:find_or_create_procedure(N, A, M, P),
    system:procedure_flags(P, F),
    F1 is F - (F /\ 256),
    system:set_procedure_flags(P, F1),
    system:instrument_entry(P).

% run_port_advice(+PredRef, +Goal, +Port): the advice of the procedure for
% the port shown, each action run with a cut barrier of its own; their
% success or failure changes nothing, and no choice point is left (the box
% would run its goal again on backtracking into one). An action's exception
% goes on to the caller with the debugger-active flag restored all the same.
run_port_advice(P, Goal, Port) :-
    system:procedure_flags(P, F),
    F /\ 256 =\= 0,
    !,
    Active is integer_at(debug_mode + 20),
    assign(integer_at(debug_mode + 20), 1),
    shown_port(Port, Shown),
    system:strip_module(Goal, user, _, G),
    system:on_exception(E,
                        debugger:run_actions(G, Shown),
                        debugger:raise_inactive(E, Active)),
    !,
    assign(integer_at(debug_mode + 20), Active).
run_port_advice(_, _, _).

raise_inactive(E, Active) :-
    assign(integer_at(debug_mode + 20), Active),
    system:raise_exception(E).

run_actions(G, Shown) :-
    (   system:clause_module(advised(G, _, Shown, Stored, _), advice_data, true),
        run_action(Stored),
        fail
    ;   true
    ).

run_action(Stored) :-
    '$Vantrel: choice'(Barrier),
    system:interpret(Stored, plain, Barrier),
    !.
run_action(_).
