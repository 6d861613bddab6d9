% Goal table: halting, declarations and clauses called as goals, the hook
% registry, and op/3 changing the operator table.

case("halt of an atom", halt(foo), raises(type_error(halt(foo), 1, integer, foo))).
case("halt of an unbound status", halt(S), raises(instantiation_error(halt(S), 1))).
case("dynamic called as a goal",
     dynamic(foo/1), raises(context_error(dynamic(foo/1), query, declaration))).
case("multifile called as a goal",
     multifile(foo/1), raises(context_error(multifile(foo/1), query, declaration))).
case("a clause called as a goal",
     call((foo :- bar)), raises(context_error((foo :- bar), query, clause))).
case("context_error/2", context_error(thing, g), raises(context_error(g, query, thing))).
case("implementation_error/1", implementation_error(x), raises(implementation_error(x))).
case("version of a number", version(3), raises(type_error(version(3), 1, atom, 3))).
case("a hook of an unknown kind is refused", '$Vantrel: hook'(assert, nosuch, permanent, true), fails).
case("a hook with a bad persistence is refused", '$Vantrel: hook'(assert, exit, sometimes, true), fails).
case("a hook registered and enumerated",
     (   '$Vantrel: hook'(assert, save_end, permanent, user:true),
         findall(M:G, '$Vantrel: hook'(current, save_end, permanent, M:G), L),
         '$Vantrel: hook'(retract, save_end, permanent, user:true)
     ),
     yields(L, [[user:true]])).
case("a transient hook runs once",
     (   '$Vantrel: hook'(assert, listener, transient, user:assert(sys_hook_ran)),
         run_hooks(listener), run_hooks(listener),
         findall(x, sys_hook_ran, L), retractall(sys_hook_ran)
     ),
     yields(L, [[x]])).
case("run_hooks prints an exception and goes on",
     (   '$Vantrel: hook'(assert, save_start, transient, user:raise_exception(oops)),
         '$Vantrel: hook'(assert, save_start, transient, user:assert(sys_after_oops)),
         run_hooks(save_start), retract(sys_after_oops)
     ),
     true).
case("op/3 changes the operator table",
     (op(700, xfx, ===>), current_op(P, T, ===>), op(0, xfx, ===>)),
     yields(P-T, [700-xfx])).
