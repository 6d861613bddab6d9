% Goal table: call spypoints (module debugger): the spypoint interface,
% the errors of call specifications, the marks made after a load while the
% debugger is on, the built-ins the debugger hides, unlock and the port
% line's extra. Fixture: call_spypoints_program.pl.

case("a call spypoint is current once placed, and not after removal",
     ( debugger:add_spypoint(call(user:caller/0, user:callee/0)),
       debugger:add_spypoint(call(user:caller/0, user:callee/0)),
       findall(C-P, debugger:current_spypoint(call(C, P)), Placed),
       debugger:remove_spypoint(call(user:caller/0, user:callee/0)),
       findall(C-P, debugger:current_spypoint(call(C, P)), Removed) ),
     yields(Placed-Removed, [[(user:caller/0)-(user:callee/0)]-[]])).
case("nospy of a call specification removes it, module user assumed",
     ( debugger:add_spypoint(call(user:caller/0, user:callee/0)),
       debugger:nospy(call(caller/0, callee/0)),
       findall(C, debugger:current_spypoint(call(C, _)), Left) ),
     yields(Left, [[]])).
case("nospyall removes the call spypoints and their marks",
     ( in_user_mode(3, debugger:add_spypoint(call(user:caller/0, user:callee/0))),
       marks(Before),
       debugger:nospyall,
       marks(After),
       findall(C, debugger:current_spypoint(call(C, _)), Left) ),
     yields(Before-After-Left, [1-0-[]])).

case("a call spypoint on a built-in names the built-in's own module",
     ( in_user_mode(3, debugger:spy(call(caller/0, write/1))),
       findall(C-P, debugger:current_spypoint(call(C, P)), Placed),
       without_call_spypoints ),
     yields(Placed, [[(user:caller/0)-(system:write/1)]])).

% The errors name the goal; each part must give a name and an arity.
case("an unbound caller", nospy(call(_, callee/0)),
     raises(instantiation_error(nospy(call(_, callee/0)), 1))).
case("a caller without an arity", nospy(call(caller, callee/0)),
     raises(domain_error(nospy(call(caller, callee/0)), 1, predicate_specification, caller, 0))).
case("a called name that is no atom", nospy(call(caller/0, 1/0)),
     raises(type_error(nospy(call(caller/0, 1/0)), 1, atom, 1))).
case("an arity that is no integer", nospy(call(caller/0, user:callee/x)),
     raises(type_error(nospy(call(caller/0, user:callee/x)), 1, integer, x))).
case("an arity beyond 255", nospy(call(caller/0, callee/300)),
     raises(domain_error(nospy(call(caller/0, callee/300)), 1, between(0, 255), 300, 0))).

% Marks: only while the debugger is on (not in nodebug, not profiling).
case("placed while debugging, a call spypoint is marked for its caller only",
     ( in_user_mode(3, debugger:add_spypoint(call(user:caller/0, user:callee/0))),
       ( marked(caller/0, callee/0) -> M1 = yes ; M1 = no ),
       ( marked(other_caller/0, callee/0) -> M2 = yes ; M2 = no ),
       without_call_spypoints ),
     yields(M1-M2, [yes-no])).
case("after a load in nodebug nothing is marked",
     ( debugger:add_spypoint(call(user:caller/0, user:callee/0)),
       in_user_mode(1, debugger:debugger_after_load),
       marks(N),
       without_call_spypoints ),
     yields(N, [0])).
case("after a load while profiling nothing is marked",
     ( debugger:add_spypoint(call(user:caller/0, user:callee/0)),
       in_user_mode(9, debugger:debugger_after_load),
       marks(N),
       without_call_spypoints ),
     yields(N, [0])).
case("a caller defined after its call spypoint is marked by the next load",
     ( in_user_mode(3, debugger:add_spypoint(call(user:late_caller/0, user:callee/0))),
       marks(Before),
       assertz(late_caller),
       in_user_mode(3, debugger:debugger_after_load),
       ( marked(late_caller/0, callee/0) -> After = yes ; After = no ),
       without_call_spypoints ),
     yields(Before-After, [0-yes])).
case("a load makes the marks again, one for each call spypoint",
     ( in_user_mode(3, ( debugger:add_spypoint(call(user:caller/0, user:callee/0)),
                         debugger:add_spypoint(call(user:other_caller/0, user:callee/0)),
                         debugger:debugger_after_load,
                         debugger:debugger_after_load )),
       marks(N),
       without_call_spypoints ),
     yields(N, [2])).

% Built-ins called from a locked (system) procedure are not shown.
case("a built-in called from a locked procedure is filtered",
     ( find_procedure_ref(print_message, 2, system, C),
       debugger:port_filter(write(x), C) ),
     true).
case("a built-in called from a user procedure is shown",
     ( find_procedure_ref(caller, 0, user, C),
       debugger:port_filter(write(x), C) ),
     fails).
case("a user procedure called from a locked procedure is shown",
     ( find_procedure_ref(print_message, 2, system, C),
       debugger:port_filter(callee, C) ),
     fails).
case("a built-in with no caller credited is shown",
     debugger:port_filter(write(x), 0),
     fails).

% The call hook names the calling instruction: the box credits the
% procedure whose clause holds it (a built-in called there is then hidden
% or shown by that procedure's lock bit, and a call spypoint matches it).
case("the box of a call from the call hook credits the calling procedure",
     ( find_procedure_ref(caller, 0, user, C),
       Site is address_at(C),
       credited_caller(callee, Site, Credited),
       Credited == C ),
     true).

% unlock (the development system's).
case("unlock in nodebug clears the lock bit only",
     ( lock(guarded/0),
       lock_bits(guarded/0, Before),
       debugger:'$Vantrel: command_debugger'(unlock(guarded), none),
       lock_bits(guarded/0, After),
       unlock_done(guarded/0) ),
     yields(Before-After, [4096-0])).
case("unlock while debugging marks the procedure as unlocked while debugging",
     ( lock(guarded/0),
       in_user_mode(3, debugger:'$Vantrel: command_debugger'(unlock(user:guarded), none)),
       lock_bits(guarded/0, After),
       unlock_done(guarded/0) ),
     yields(After, [1024])).
case("unlock of a goal of no procedure does nothing",
     debugger:'$Vantrel: command_debugger'(unlock(no_such_procedure(1)), none),
     true).

% The port line's extra for a procedure.
case("the extra of a built-in, a locked, a dynamic, an undefined and a plain procedure",
     ( find_procedure_ref(write, 1, system, W),
       debugger:procedure_extra(W, write(x), E1),
       lock(guarded/0),
       ref_of(guarded/0, G),
       debugger:procedure_extra(G, guarded, E2),
       unlock_done(guarded/0),
       assertz(stored(1)),
       ref_of(stored/1, S),
       debugger:procedure_extra(S, stored(_), E3),
       debugger:procedure_extra(0, nothing, E4),
       ref_of(callee/0, C),
       debugger:procedure_extra(C, callee, E5) ),
     yields([E1, E2, E3, E4, E5], [[built_in, locked, dynamic, undefined, none]])).
case("the standard interface is installed by its name, also when qualified",
     ( debugger:'$Vantrel: debugger'(Old, user:standard),
       debugger:'$Vantrel: debugger'(Now, standard),
       debugger:'$Vantrel: debugger'(Again, standard) ),
     yields(Old-Now-Again, [standard-standard-standard])).
