% predicate_specs.pl: the predicate specifications of check_advice/1 and
% nocheck_advice/1, and the step each applies to one procedure.
%
% A specification is Name, Name/Arity, Module:Spec or a list of them;
% module user is assumed. A fully given name, arity and module names one
% procedure; otherwise every current predicate of the name in the module
% is meant, and none gives the permission error of a built-in of that name
% or the warning advice(no_preds, '', predicate_family(M, N, A)).
%
% Relies on current_predicate/3, find_or_create_procedure/4,
% procedure_kind_code/2, procedure_flags/2, set_procedure_flags/2,
% is_built_in/2, development/0, block_events/1, unblock_events/1,
% instrument_entry/1, clause_module/3, assert_module/2,
% retractall_module/2, findall/3 and print_message/2.

:- module(debugger, []).

% apply_to_predicates(?Spec, +Op, +Call): Op (check_advice or
% nocheck_advice) applied to every predicate of Spec; Call is the goal that
% errors name.
apply_to_predicates(Spec, _, Call) :-
    var(Spec),
    !,
    system:raise_exception(instantiation_error(Call, 1)).
apply_to_predicates([], _, _) :-
    !.
apply_to_predicates([S|Ss], Op, Call) :-
    !,
    apply_to_predicates(S, Op, Call),
    apply_to_predicates(Ss, Op, Call).
apply_to_predicates(Spec, Op, Call) :-
    spec_parts(Spec, user, Call, M, N, A),
    apply_to_family(M, N, A, Op, Call).

% spec_parts(+Spec, +M0, +Call, -M, -N, -A): the checked parts of one
% specification; A stays unbound when not given.
spec_parts(Spec, M0, Call, M, N, A) :-
    system:must_be_predicate_family(Spec, M0, 1, Call, M, N, A).

% apply_to_family(+M, +N, ?A, +Op, +Call)
apply_to_family(M, N, A, Op, Call) :-
    integer(A),
    !,
    apply_to_procedure(M, N, A, Op, Call).
apply_to_family(M, N, A, Op, Call) :-
    system:findall(N/A0, system:current_predicate(N, A0, M), Preds),
    apply_to_each(Preds, M, N, A, Op, Call).

apply_to_each([], M, N, A, Op, Call) :-
    !,
    no_predicates(M, N, A, Op, Call).
apply_to_each(Preds, M, _, _, Op, Call) :-
    apply_to_listed(Preds, M, Op, Call).

apply_to_listed([], _, _, _) :-
    !.
apply_to_listed([N/A|Ps], M, Op, Call) :-
    apply_to_procedure(M, N, A, Op, Call),
    apply_to_listed(Ps, M, Op, Call).

% no_predicates(+M, +N, ?A, +Op, +Call): nothing matched.
no_predicates(_, N, A, Op, Call) :-
    system:is_built_in(N, A),
    !,
    system:raise_exception(permission_error(Call, Op, 'built-in predicate', N/A, 0)).
no_predicates(M, N, A, _, _) :-
    system:print_message(warning, advice(no_preds, '', predicate_family(M, N, A))).

% apply_to_procedure(+M, +N, +A, +Op, +Call): the step on one procedure.
apply_to_procedure(_, N, A, Op, Call) :-
    system:is_built_in(N, A),
    \+ system:development,
    !,
    system:raise_exception(permission_error(Call, Op, 'built-in predicate', N/A, 0)).
apply_to_procedure(M, N, A, Op, _) :-
    system:find_or_create_procedure(N, A, M, P),
    message_kind(P, N, A, Kind),
    no_clauses_warning(P, Kind, M, N, A),
    system:block_events(1),
    (   spec_step(Op, P, N, A, M, Message)
    ->  true
    ),
    system:instrument_entry(P),
    system:unblock_events(1),
    step_message(Message, Op, Kind, M, N, A).

% message_kind(+P, +N, +A, -Kind): the kind word of the messages.
message_kind(_, N, A, built_in) :-
    system:is_built_in(N, A),
    !.
message_kind(P, _, _, Kind) :-
    system:procedure_kind_code(P, Code),
    kind_of_code(Code, Kind).

kind_of_code(3, dynamic) :-
    !.
kind_of_code(1, compiled) :-
    !.
kind_of_code(_, '').

no_clauses_warning(P, Kind, M, N, A) :-
    system:procedure_kind_code(P, 0),
    !,
    system:print_message(warning, advice(no_clauses, Kind, predicate(M:N/A))).
no_clauses_warning(_, _, _, _, _).

% spec_step(+Op, +P, +N, +A, +M, -Message): Op's change and the key and
% severity of its message.
spec_step(check_advice, _, N, A, M, informational-checking_already_enabled) :-
    checking(N, A, M),
    !.
spec_step(check_advice, P, N, A, M, informational-checking_enabled) :-
    set_flag_bits(P, 256),
    assign(integer_at(advice_switch), 1),
    system:assert_module(checking_advice(N/A, M), advice_data).
spec_step(nocheck_advice, P, N, A, M, informational-checking_disabled) :-
    checking(N, A, M),
    !,
    clear_flag_bits(P, 256),
    system:retractall_module(checking_advice(N/A, M), advice_data),
    (   system:clause_module(checking_advice(_, _), advice_data, true)
    ->  true
    ;   assign(integer_at(advice_switch), 0)
    ).
spec_step(nocheck_advice, _, _, _, _, informational-checking_not_enabled).

checking(N, A, M) :-
    system:clause_module(checking_advice(N/A, M), advice_data, true),
    !.

set_flag_bits(P, Bits) :-
    system:procedure_flags(P, F),
    F1 is F \/ Bits,
    system:set_procedure_flags(P, F1).

clear_flag_bits(P, Bits) :-
    system:procedure_flags(P, F),
    F1 is F - (F /\ Bits),
    system:set_procedure_flags(P, F1).

% step_message(+Severity-Key, +Op, +Kind, +M, +N, +A): the result as
% advice(Key, Kind, predicate(M:N/A)).
step_message(Severity-Key, Op, Kind, M, N, A) :-
    (   step_result(Op, Key, Kind, predicate(M:N/A), Message)
    ->  true
    ),
    system:print_message(Severity, Message).

step_result(check_advice, Key, Kind, Pred, advice(Key, Kind, Pred)).
step_result(nocheck_advice, Key, Kind, Pred, advice(Key, Kind, Pred)).
