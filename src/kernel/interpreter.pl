% interpreter.pl: running goals that arrive as terms.
%
% meta_call/3 is the work of call/1 and its relatives. Its fast path calls
% a plain goal's procedure directly; the module resolution of that path
% (which module defines the name as seen from the caller, and its
% procedure, and whether it is a meta predicate) is kept in the cache
% call_target/6 of modsys_data, which the module system empties
% (forget_call_targets/0) whenever imports, exports, shadowing or meta
% declarations change. Any other goal runs with a cut barrier: a ! in the
% goal cuts back to the choice point that was current when the call
% started. A goal of control constructs around plain goals runs as it
% stands while the debugger lets calls pass (the direct path below); any
% other is converted to its stored form (body_conversion.pl) and
% interpreted.
%
% Two interpreters: the debug-aware one (Kind debug), used by call/1 and
% by the interpreter hook for user procedures, lets the debugger see each
% procedure-bound goal; the plain one (Kind plain) serves
% '$Vantrel: call'/1, the fast hook and system procedures.
%
% Relies on body_conversion.pl, module_lookup.pl, pseudo_words.pl, the
% callable forms of the apply instructions (apply/2, debug_apply/2,
% apply_interpreted/2), find_or_create_procedure/4, the engine's table of
% call targets (remember_call_target/4, forget_remembered_call_targets/0),
% procedure_name_arity_module/4, assertz/1, retractall/1, and the
% debugger's debug_advice_trap/3.

% call/1, call/2 and :/2 hand their goal to the apply instruction with the
% module in place of the pred_ref: while the debugger lets calls pass, the
% engine enters the procedure of a plain goal whose target it has been told
% (remember_call_target/4) at once; every other goal comes back through
% debugger:'$meta_call'/2 to engine_meta_call/2.

% meta_call(?G, ?M, +Kind): call G in module M. A goal of the fast path
% goes to the engine as call/1's does; the kinds differ only on the checked
% path, which such a goal never takes.
meta_call(G, M, _) :-
    fast_callable(G, M, _, _),
    !,
    apply(M, G).
meta_call(G, M, Kind) :-
    '$Vantrel: choice'(Barrier),
    checked_call(G, M, Kind, Barrier).

% engine_meta_call(?G, ?M): the goal of apply(M, G) that the engine did not
% run itself (G stripped of its qualifiers, M the innermost), run as
% meta_call(G, M, debug) runs it; a plain target of the fast path is told
% to the engine for the next call. The engine forgets it with the kernel's
% cache (forget_call_targets/0).
engine_meta_call(G, M) :-
    fast_callable(G, M, N, A),
    !,
    call_target(N, A, M, D, PredRef, Meta),
    tell_engine(Meta, N, A, M, PredRef),
    count_call(PredRef),
    apply_target(Meta, G, D, M, PredRef).
engine_meta_call(G, M) :-
    '$Vantrel: choice'(Barrier),
    checked_call(G, M, debug, Barrier).

% tell_engine(+Meta, +N, +A, +M, +PredRef): a meta predicate's goal needs
% its arguments qualified first, which only the kernel does.
tell_engine(plain, N, A, M, P) :-
    remember_call_target(N, A, M, P).
tell_engine(meta, _, _, _, _).

% fast_callable(?G, ?M, -N, -A): G is a plain goal of an atom name N and
% arity A, M an atom, and the debugger does not look at calls.
fast_callable(G, M, N, A) :-
    nonvar(G),
    atom(M),
    functor(G, N, A),
    atom(N),
    \+ control_goal(G),
    Mode is integer_at(debug_mode),
    fast_debug_mode(Mode).

fast_debug_mode(1).
fast_debug_mode(9).

% control_goal(+G): the control constructs, which the fast path leaves to
% the interpreter.
control_goal(_:_).
control_goal((_, _)).
control_goal((_ ; _)).
control_goal((_ -> _)).
control_goal(on_exception(_, _, _)).
control_goal(fail).
control_goal(false).
control_goal(true).
control_goal(otherwise).
control_goal(!).
control_goal(_^_).
control_goal(call(_)).
control_goal(\+ _).

% apply_target(+Meta, +G, +D, +M, +PredRef): G called through its
% procedure; the meta arguments of a meta predicate's goal are qualified
% with the caller's module first.
apply_target(plain, G, _, _, P) :-
    !,
    apply(P, G).
apply_target(meta, G, D, M, P) :-
    expand_meta_args(G, D, M, [], G2),
    apply(P, G2).

% call_target(+N, +A, +M, -D, -PredRef, -Meta): the defining module of N/A
% seen from M, its procedure, found or created, and whether D declared N/A
% a meta predicate (meta, else plain); remembered for the next call.
call_target(N, A, M, D, PredRef, Meta) :-
    modsys_data:call_target(N, A, M, D, PredRef, Meta),
    !.
call_target(N, A, M, D, PredRef, Meta) :-
    resolve_import(N, A, M, D),
    find_or_create_procedure(N, A, D, PredRef),
    meta_kind(N, A, D, Meta),
    assertz(modsys_data:call_target(N, A, M, D, PredRef, Meta)).

meta_kind(N, A, D, meta) :-
    functor(T, N, A),
    modsys_data:module_name_expand(T, D),
    !.
meta_kind(_, _, _, plain).

% forget_call_targets: the module resolution or a meta declaration
% changed; every remembered target is dropped.
forget_call_targets :-
    retractall(modsys_data:call_target(_, _, _, _, _, _)),
    forget_remembered_call_targets.

% checked_call(?G, ?M, +Kind, +Barrier): the checked path of call/1.
checked_call(G, M, _, _) :-
    var(M),
    !,
    raise_exception(instantiation_error(call(M:G), 1)).
checked_call(G, M, _, _) :-
    \+ atom(M),
    !,
    raise_exception(type_error(call(M:G), 1, atom, M)).
checked_call(G, M, _, _) :-
    var(G),
    !,
    raise_exception(instantiation_error(call(M:G), 1)).
checked_call(G, M, Kind, Barrier) :-
    direct_body(G),
    Mode is integer_at(debug_mode),
    fast_debug_mode(Mode),
    !,
    run_direct(G, M, Kind, Barrier).
checked_call(G, M, Kind, Barrier) :-
    on_exception(E, convert_body(G, M, Body), call_error(E, M:G)),
    interpret(Body, Kind, Barrier).

% The direct path: while the debugger lets calls pass, a goal made of
% conjunctions, disjunctions, if-then-else, negation, cuts, true and fail
% around plain goals runs as it stands, without its stored copy; each
% plain goal takes the fast path of meta_call/3. Anything else (a
% variable goal, a module qualifier, call/1, on_exception/3, ^/2, a goal
% that is not callable, a cut in a condition or under \+) takes the
% conversion, which raises the errors before any part of the goal runs.

% direct_body(+G): G can run directly; a cut may cut to the barrier.
direct_body(G) :-
    var(G),
    !,
    fail.
direct_body((A, B)) :-
    !,
    direct_body(A),
    direct_body(B).
direct_body((A ; B)) :-
    !,
    direct_body(A),
    direct_body(B).
direct_body((C -> T)) :-
    !,
    direct_condition(C),
    direct_body(T).
direct_body(!) :-
    !.
direct_body(G) :-
    direct_condition(G).

% direct_condition(+G): G can run directly and holds no cut.
direct_condition(G) :-
    var(G),
    !,
    fail.
direct_condition((A, B)) :-
    !,
    direct_condition(A),
    direct_condition(B).
direct_condition((A ; B)) :-
    !,
    direct_condition(A),
    direct_condition(B).
direct_condition((C -> T)) :-
    !,
    direct_condition(C),
    direct_condition(T).
direct_condition(\+ G) :-
    !,
    direct_condition(G).
direct_condition(G) :-
    direct_atom(G),
    !.
direct_condition(G) :-
    callable(G),
    \+ control_goal(G),
    \+ stored_form(G).

direct_atom(true).
direct_atom(otherwise).
direct_atom(fail).
direct_atom(false).

stored_form('$Vantrel: bound'(_, _, _)).
stored_form('$goal'(_, _)).

% run_direct(+G, +M, +Kind, +Barrier): runs a goal that direct_body/1
% accepted, as interpret/3 runs its stored form.
run_direct((A, B), M, K, C) :-
    !,
    run_direct(A, M, K, C),
    run_direct(B, M, K, C).
run_direct(((Cond -> T) ; E), M, K, C) :-
    !,
    '$Vantrel: choice'(B),
    direct_if_then_else(Cond, T, E, M, K, C, B).
run_direct((Cond -> T), M, K, C) :-
    !,
    '$Vantrel: choice'(B),
    run_direct(Cond, M, K, C),
    '$Vantrel: !'(B),
    run_direct(T, M, K, C).
run_direct((A ; B), M, K, C) :-
    !,
    direct_or(A, B, M, K, C).
run_direct(\+ G, M, K, C) :-
    !,
    \+ run_direct(G, M, K, C).
run_direct(!, _, _, C) :-
    !,
    '$Vantrel: !'(C).
run_direct(true, _, _, _) :-
    !.
run_direct(otherwise, _, _, _) :-
    !.
run_direct(fail, _, _, _) :-
    !,
    fail.
run_direct(false, _, _, _) :-
    !,
    fail.
run_direct(G, M, K, _) :-
    meta_call(G, M, K).

direct_if_then_else(Cond, T, _, M, K, C, B) :-
    run_direct(Cond, M, K, C),
    '$Vantrel: !'(B),
    run_direct(T, M, K, C).
direct_if_then_else(_, _, E, M, K, C, _) :-
    run_direct(E, M, K, C).

direct_or(A, _, M, K, C) :-
    run_direct(A, M, K, C).
direct_or(_, B, M, K, C) :-
    run_direct(B, M, K, C).

% call_error(+E, +MG): the internal errors of the conversion, named by the
% call that met them.
call_error(type_error(T, C), MG) :-
    !,
    raise_exception(type_error(call(MG), 1, T, C)).
call_error(context_error(if, cut), MG) :-
    !,
    raise_exception(context_error(call(MG), if, cut)).
call_error(E, _) :-
    raise_exception(E).

% interpret(+Body, +Kind, +Barrier): runs a stored body.
interpret(true, _, _) :-
    !.
interpret(otherwise, _, _) :-
    !.
interpret(fail, _, _) :-
    !,
    fail.
interpret(false, _, _) :-
    !,
    fail.
interpret(!, _, C) :-
    !,
    '$Vantrel: !'(C).
interpret(_^G, K, _) :-
    !,
    '$Vantrel: choice'(C),
    interpret(G, K, C).
interpret((A, B), K, C) :-
    !,
    interpret(A, K, C),
    interpret(B, K, C).
interpret(((Cond -> T) ; E), K, C) :-
    !,
    '$Vantrel: choice'(B),
    interpret_if_then_else(Cond, T, E, K, C, B).
interpret((Cond -> T), K, C) :-
    !,
    '$Vantrel: choice'(B),
    interpret(Cond, K, C),
    '$Vantrel: !'(B),
    interpret(T, K, C).
interpret((A ; B), K, C) :-
    !,
    interpret_or(A, B, K, C).
interpret(call(G), K, _) :-
    !,
    strip_module(G, user, M, P),
    '$Vantrel: choice'(C),
    checked_call(P, M, K, C).
interpret(\+ G, K, C) :-
    !,
    \+ interpret(G, K, C).
interpret(on_exception(P, G, H), K, C) :-
    !,
    on_exception(P, interpret(G, K, C), interpret(H, K, C)).
interpret('$Vantrel: bound'(High, Low, G), K, _) :-
    !,
    PredRef is High << 16 \/ Low,
    run_bound(K, G, PredRef).
interpret('$goal'(PredRef, G), K, _) :-
    run_bound(K, G, PredRef).

% The branches of the control constructs are separate clauses, so that the
% goal a branch ends in is the last call of its clause: a tail-recursive
% interpreted procedure then runs in constant local stack (a branch of an
% if-then-else or disjunction written inline would be called, leaving the
% clause's environment behind for every call).

% interpret_if_then_else(+Cond, +Then, +Else, +Kind, +Barrier, +Choice):
% Then after the first solution of Cond, Else when Cond fails. Choice is
% the choice point current before the construct.
interpret_if_then_else(Cond, T, _, K, C, B) :-
    interpret(Cond, K, C),
    '$Vantrel: !'(B),
    interpret(T, K, C).
interpret_if_then_else(_, _, E, K, C, _) :-
    interpret(E, K, C).

% interpret_or(+A, +B, +Kind, +Barrier): A, then B on backtracking.
interpret_or(A, _, K, C) :-
    interpret(A, K, C).
interpret_or(_, B, K, C) :-
    interpret(B, K, C).

% run_bound(+Kind, +G, +PredRef): a procedure-bound goal. The cut of the
% plain clause leaves no choice point for the debug clauses behind it.
run_bound(plain, G, P) :-
    !,
    count_call(P),
    apply(P, G).
run_bound(debug, G, P) :-
    undebugged_call,
    !,
    count_call(P),
    run_undebugged(P, G).
run_bound(debug, G, P) :-
    procedure_kind_code(P, 0),
    !,
    undefined_trap(G, P).
run_bound(debug, G, P) :-
    debugger:debug_advice_trap(G, P, 0).

% run_undebugged(+PredRef, +G): an interpreted procedure's clauses are run
% here directly (an import link's as the link runs them), anything else is
% applied.
run_undebugged(P, G) :-
    import_link(P),
    !,
    apply_interpreted((G :- Body), P),
    run_link_body(Body, P, debug).
run_undebugged(P, G) :-
    procedure_kind_code(P, 3),
    !,
    '$Vantrel: choice'(C),
    apply_interpreted((G :- Body), P),
    interpret_clause_body(Body, debug, C).
run_undebugged(P, G) :-
    apply(P, G).

% undebugged_call: the debugger mode lets calls pass (nodebug, skipping,
% zip, profile) and advice is off.
undebugged_call :-
    pseudo_word(debug_mode, Mode),
    passing_mode(Mode),
    pseudo_word(advice_switch, 0).

passing_mode(1).
passing_mode(4).
passing_mode(8).
passing_mode(9).

interpret_clause_body(true, _, _) :-
    !.
interpret_clause_body(Body, K, C) :-
    interpret(Body, K, C).

% interpreter_hook(+G, +PredRef, +Kind): the clauses of a dynamic procedure
% whose head unifies with G, each body run with the barrier taken before
% the enumeration, so that a ! in a body cuts the remaining clauses.
%
% The procedure's two flags that matter here (64 an import link, 4096 a
% system procedure; the word procedure_flags/2 reads) select the clause of
% hook_by_flags/4 by its first argument, so that the hook pushes no choice
% point of its own; interpret/3 selects its clause by the body in the same
% way (a fact's body true succeeds at once).
interpreter_hook(G, P, Kind) :-
    Bits is unsigned_16_at(P + 8) /\ 4160,
    hook_by_flags(Bits, G, P, Kind).

hook_by_flags(0, G, P, Kind) :-
    '$Vantrel: choice'(C),
    apply_interpreted((G :- Body), P),
    interpret(Body, Kind, C).
hook_by_flags(4096, G, P, _) :-
    '$Vantrel: choice'(C),
    apply_interpreted((G :- Body), P),
    interpret(Body, plain, C).
hook_by_flags(64, G, P, Kind) :-
    apply_interpreted((G :- Body), P),
    run_link_body(Body, P, Kind).
hook_by_flags(4160, G, P, Kind) :-
    apply_interpreted((G :- Body), P),
    run_link_body(Body, P, Kind).

% An import link's clause calls its goal in the defining module through
% the hidden link functor. Traced, the link itself shows nothing: the goal
% is called in the defining module where the debugger sees it, so the
% exporter's procedure shows the one box of the call.
%
% The link stands in its own module for its caller there, so the meta
% arguments that arrive unqualified (from code compiled without the meta
% predicate's declaration in view) are qualified with the link's module
% first: the goal handed to findall/3 through user's link runs in user,
% not in the module that defines findall/3.
run_link_body(Body, P, Kind) :-
    link_goal(Body, D, G),
    !,
    link_caller_goal(G, P, D, G2),
    meta_call(G2, D, Kind).
run_link_body(Body, P, Kind) :-
    '$Vantrel: choice'(C),
    clause_kind(P, Kind, K),
    interpret_clause_body(Body, K, C).

% link_caller_goal(+G, +PredRef, +D, -G2): G, called through the link
% PredRef to module D, with its meta arguments qualified with the link's
% module by the declaration of the procedure that D sees.
link_caller_goal(G, P, D, G2) :-
    procedure_name_arity_module(P, N, A, M),
    (   resolve_import(N, A, D, Def)
    ->  true
    ;   Def = D
    ),
    expand_meta_args(G, Def, M, [], G2).

link_goal('$goal'(_, '$Vantrel: :'(D, G)), D, G).
link_goal('$Vantrel: bound'(_, _, '$Vantrel: :'(D, G)), D, G).

% import_link(+PredRef): the procedure stands in its module for one
% defined in another.
import_link(P) :-
    procedure_flags(P, Flags),
    Flags /\ 64 =\= 0.

% System procedures always take the plain interpreter.
clause_kind(P, _, plain) :-
    procedure_flags(P, Flags),
    Flags /\ 4096 =\= 0,
    !.
clause_kind(_, K, K).

% interpret_goal(+G, +M): G's procedure in M, called directly.
interpret_goal(G, M) :-
    functor(G, N, A),
    find_or_create_procedure(N, A, M, P),
    apply(P, G).

% apply_by_kind(+G, +PredRef): a procedure redirected to a debugger stub
% is applied through the debugger, an undefined procedure goes to the trap,
% any other is applied.
apply_by_kind(G, P) :-
    redirected_to_debugger(P),
    !,
    debug_apply(P, G).
apply_by_kind(G, P) :-
    procedure_kind_code(P, 0),
    !,
    undefined_trap(G, P).
apply_by_kind(G, P) :-
    apply(P, G).

% redirected_to_debugger(+PredRef): the procedure's entry is one of the
% debugger's entry stubs.
redirected_to_debugger(P) :-
    P =\= 0,
    Entry is address_at(P),
    debugger_stub(Stub),
    pseudo_word(Stub, Entry),
    !.

debugger_stub(debugger_stub_1).
debugger_stub(debugger_stub_2).
debugger_stub(debugger_stub_3).
debugger_stub(debugger_stub_4).

% count_call(+PredRef): one more call in the procedure's profile counter,
% when it has one.
count_call(P) :-
    Counter is address_at(P + 20),
    (   Counter =:= 0
    ->  true
    ;   N is integer_at(Counter) + 1,
        assign(integer_at(Counter), N)
    ).

% procedure_flags(+PredRef, -Flags): the ProcFlags word of a procedure
% record (its kind code: procedure_kind_code/2).
procedure_flags(P, Flags) :-
    Flags is unsigned_16_at(P + 8).
