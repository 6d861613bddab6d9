% system_builtins.pl: halting and aborting, the version banner,
% restore/1, the hook registry, and the predicates that report
% declarations and clauses called as goals.
%
% Hooks are facts hook(Kind, Persistence, Goal) of the data module
% advice_data; the version add-ons are facts user_message(Atom) there.
%
% Relies on the stubs prolog_event/2, set_exitstatus/1,
% startup_buffers/4, engine_path/1, restore_state_file/1; on
% assert_module/2, retract_module/2, clause_module/3 (database.pl); on the
% argument checkers, reraise_error/3, resolve_load_file/4,
% close_all_streams/0, set_debug_mode/2, print_message/2 and
% print_message_guarded/3.

% halt: runs the exit hooks, then ends the process with the exit status.
halt :-
    run_hooks(exit),
    prolog_event(3, _).

% halt(+S)
halt(S) :-
    var(S),
    !,
    raise_exception(instantiation_error(halt(S), 1)).
halt(S) :-
    integer(S),
    !,
    set_exitstatus(S),
    halt.
halt(S) :-
    raise_exception(type_error(halt(S), 1, integer, S)).

% abort: unwinds to the innermost top level.
abort :-
    prolog_event(6, R),
    (   R >= 0
    ->  true
    ;   raise_exception(context_error(0, notoplevel, abort))
    ).

% version: the banner, then the add-ons in the order they were given.
version :-
    startup_buffers(Release, _, Host, _),
    print_message(help, version(Release, Host)),
    (   clause_module(user_message(M), advice_data, true),
        print_message(help, version_addon(M)),
        fail
    ;   true
    ).

% version(+M): M added to the banner.
version(M) :-
    atom(M),
    !,
    assert_module(user_message(M), advice_data).
version(M) :-
    must_be_atom(M, 1, version(M)).

% restore(+File): replaces the running state with a saved state.
restore(File) :-
    Goal = restore(File),
    must_be_file_spec(File, 1, Goal),
    resolve_load_file(File, Path, vof, Goal),
    must_be_vof_file(Path, restore(Path)),
    close_all_streams,
    engine_path(Program),
    print_message(informational, restarting(Program)),
    on_exception(E, restore_state_file(Path), reraise_error(E, Goal, 1)).

% ---- the hook registry -----------------------------------------------------------

% '$Vantrel: hook'(+Op, ?Kind, ?Persistence, :Goal)
'$Vantrel: hook'(Op, _, _, _) :-
    var(Op),
    !,
    fail.
'$Vantrel: hook'(assert, Kind, P, G) :-
    Kind == start_up,
    !,
    hook_persistence(P),
    hook_goal(G),
    assert_module(hook(start_up, P, G), advice_data),
    assert_module(hook(load, transient, G), advice_data).
'$Vantrel: hook'(assert, Kind, P, G) :-
    !,
    atom(Kind),
    public_hook_kind(Kind),
    hook_persistence(P),
    hook_goal(G),
    assert_module(hook(Kind, P, G), advice_data).
'$Vantrel: hook'(retract, Kind, P, G) :-
    !,
    retract_module(hook(Kind, P, G), advice_data).
'$Vantrel: hook'(retractall, Kind, P, G) :-
    !,
    retractall_module(hook(Kind, P, G), advice_data).
'$Vantrel: hook'(current, Kind, P, G) :-
    clause_module(hook(Kind, P, G), advice_data, true).

public_hook_kind(start_up).
public_hook_kind(exit).
public_hook_kind(listener).
public_hook_kind(save_start).
public_hook_kind(save_end).
public_hook_kind(restore_state).
public_hook_kind(restore_goal).

hook_persistence(P) :-
    atom(P),
    (   P == permanent
    ->  true
    ;   P == transient
    ).

hook_goal(G) :-
    strip_module(G, user, M, G0),
    atom(M),
    callable(G0).

% run_hooks(+Kind): runs the hooks of Kind; always succeeds.
run_hooks(start_up) :-
    !,
    retractall_module(hook(load, transient, _), advice_data),
    run_hooks_of(start_up),
    run_hooks_of(restore_goal).
run_hooks(load) :-
    !,
    retractall_module(hook(start_up, transient, _), advice_data),
    run_hooks_of(load),
    run_hooks_of(restore_goal).
run_hooks(Kind) :-
    run_hooks_of(Kind).

% run_hooks_of(+Kind): each hook once, in order, with the debugger off;
% a transient hook is removed before it runs; its bindings are undone and
% an exception is printed.
run_hooks_of(Kind) :-
    (   clause_module(hook(Kind, P, G), advice_data, true),
        (   P == transient
        ->  retract_module(hook(Kind, P, G), advice_data)
        ;   true
        ),
        \+ \+ run_one_hook(G),
        fail
    ;   true
    ).

run_one_hook(G) :-
    set_debug_mode(1, Old),
    (   on_exception(E, '$Vantrel: call'(G), run_hook_error(E, G))
    ->  true
    ;   true
    ),
    set_debug_mode(Old, _).

run_hook_error(E, G) :-
    print_message_guarded(normal, E, G).

% ---- errors called as goals -------------------------------------------------------

implementation_error(X) :-
    raise_exception(implementation_error(X)).

% context_error(+Type, +Goal)
context_error(Type, Goal) :-
    raise_exception(context_error(Goal, query, Type)).

dynamic(D) :-
    context_error(declaration, dynamic(D)).
multifile(D) :-
    context_error(declaration, multifile(D)).
mode(D) :-
    context_error(declaration, mode(D)).
public(D) :-
    context_error(declaration, public(D)).
module(M, Es) :-
    context_error(declaration, module(M, Es)).
meta_predicate(D) :-
    context_error(declaration, meta_predicate(D)).
extern(D) :-
    context_error(declaration, extern(D)).

(:- G) :-
    context_error(clause, (:- G)).
(H :- B) :-
    context_error(clause, (H :- B)).
(?- G) :-
    context_error(clause, (?- G)).
(H --> B) :-
    context_error(clause, (H --> B)).
