% metacall.pl: the meta-call predicates of the debugger module, the entries
% by which the engine runs dynamic and undefined procedures, and the
% callable forms of the control constructs.
%
% call/1, call/2 and :/2 take the module from the goal's qualifiers (user
% when there is none) and let the debugger see every interpreted goal;
% '$Vantrel: call'/1 and '$Vantrel: :'/2 are the same for the system's own
% use, hidden from the debugger. The first three hand the goal to the apply
% instruction with the module in place of the pred_ref: the engine runs a
% plain goal whose procedure it knows at once and hands any other to
% '$meta_call'/2 (interpreter.pl, engine_meta_call/2). The engine enters
% '$interpreter_hook'/2 for a dynamic procedure and '$undefined_trap'/2 for
% a procedure without a definition, with the goal and the procedure's
% pred_ref.
%
% Relies on interpreter.pl, undefined_trap.pl and module_lookup.pl (module
% system).

:- module(debugger, []).

call(G) :-
    system:apply(user, G).

call(G, M) :-
    atom(M),
    !,
    system:apply(M, G).
call(G, M) :-
    system:strip_module(G, M, M1, P),
    system:meta_call(P, M1, debug).

':'(M, G) :-
    atom(M),
    !,
    system:apply(M, G).
':'(M, G) :-
    system:strip_module(G, M, M1, P),
    system:meta_call(P, M1, debug).

'$meta_call'(M, G) :-
    system:strip_module(G, M, M1, P),
    system:engine_meta_call(P, M1).

'$Vantrel: call'(G) :-
    system:strip_module(G, user, M, P),
    system:meta_call(P, M, plain).

'$Vantrel: :'(M, G) :-
    system:strip_module(G, M, M1, P),
    system:meta_call(P, M1, plain).

interpret_goal(G, M) :-
    system:interpret_goal(G, M).

'$interpreter_hook'(G, PredRef) :-
    system:interpreter_hook(G, PredRef, debug).

'$interpreter_hook_fast'(G, PredRef) :-
    system:interpreter_hook(G, PredRef, plain).

'$undefined_trap'(G, PredRef) :-
    system:undefined_trap(G, PredRef).

apply_by_kind(G, PredRef) :-
    system:apply_by_kind(G, PredRef).
