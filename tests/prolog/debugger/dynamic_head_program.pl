% Fixture of the Head-port tables of dynamic procedures: a case makes the
% dynamic procedure p/2 of a list of clauses, runs a goal under trace with
% a debugger interface that records the Head ports shown, and leaves p/2
% with its plain code. p/2 is boxed and instrumented by the debugger
% itself (after its Call port), as any dynamic procedure of the user's.

:- dynamic seen_head/2.

% recorder(+Inv, +Default, -Disposition): records each Head port's clause
% and next clause, and creeps on at every port.
recorder(debug('Head', _, _, head(Clause, Next)), _, creep) :-
    !,
    assertz(seen_head(Clause, Next)).
recorder(_, _, creep).

% heads(+Clauses, +Goal, -Answers, -Heads): p/2 made of Clauses (asserted
% in order), then Goal's answers found under trace, and the Head ports
% shown, Clause-Next in order.
heads(Clauses, Goal, Answers, Heads) :-
    quiet_mode_messages,
    retractall(p(_, _)),
    assert_all(Clauses),
    debugger:'$Vantrel: debugger'(Old, user:recorder),
    debugger:debugger_mode(2),
    findall(Goal, call(Goal), Answers),
    debugger:debugger_mode(1),
    debugger:install_interface(Old),
    find_procedure_ref(p, 2, user, P),
    instrument_procedure(1, 1, P),
    findall(C-N, retract(seen_head(C, N)), Heads).

assert_all([]).
assert_all([C|Cs]) :-
    assertz(C),
    assert_all(Cs).


% quiet_mode_messages: the messages of the mode changes are not shown.
quiet_mode_messages :-
    clause(message_hook(debug_message(_), _, _), true),
    !.
quiet_mode_messages :-
    assertz(message_hook(debug_message(_), _, _)).
