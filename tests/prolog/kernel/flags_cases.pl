% Goal table: the Prolog flags. Rows that change a flag put it back.

case("the gc margin at start", prolog_flag(gc_margin, X), yields(X, [1024])).
case("the unknown flag at start", prolog_flag(unknown, X), yields(X, [error])).
case("the flags in order",
     findall(F, prolog_flag(F, _), Fs),
     yields(Fs, [[system_type, character_escapes, debugging, fileerrors, syntax_errors, unknown,
                  gc, gc_margin, gc_trace, gc_incremental, shift_percent,
                  profile_reclamation, single_var, discontiguous, multiple, add_ons,
                  runtime_directory, vantrel_directory, host_type, version]])).
case("an unlisted flag fails", prolog_flag(foo, _), fails).
case("a large gc margin is capped",
     (prolog_flag(gc_margin, Old, 3000000), prolog_flag(gc_margin, X), prolog_flag(gc_margin, _, Old)),
     yields(Old-X, [1024-2097151])).
case("setting a flag to its value changes nothing", prolog_flag(gc, on, on), true).
case("an old value that does not match fails", prolog_flag(gc, off, on), fails).
case("a style check goes off and on again",
     (prolog_flag(single_var, _, off), prolog_flag(single_var, X), prolog_flag(single_var, _, on)),
     yields(X, [off])).
case("an unknown value", prolog_flag(unknown, X, foo),
     raises(domain_error(prolog_flag(unknown, X, foo), 3, unknown-value, foo, 0))).
case("a read-only flag", prolog_flag(version, X, x),
     raises(domain_error(prolog_flag(version, X, x), 3, version-value, x, 0))).
case("a new value that is no atomic", prolog_flag(gc, X, f(on)),
     raises(type_error(prolog_flag(gc, X, f(on)), 3, atomic, f(on)))).
case("an unbound new value", prolog_flag(gc, X, Y), raises(instantiation_error(prolog_flag(gc, X, Y), 3))).
case("an unbound flag", prolog_flag(F, X, on), raises(instantiation_error(prolog_flag(F, X, on), 1))).
case("a flag that is no atom", prolog_flag(1, X, on), raises(type_error(prolog_flag(1, X, on), 1, atom, 1))).
case("an unlisted flag cannot be set", prolog_flag(foo, X, on),
     raises(domain_error(prolog_flag(foo, X, on), 1, flag, foo, 0))).
case("outside development the development-only flags are gone",
     (prolog_flag('$Vantrel: development', _, off),
      findall(F, (prolog_flag(F, _), F = shift_percent), L),
      on_exception(E, prolog_flag(gc_incremental, _, on), true),
      prolog_flag('$Vantrel: development', _, on)),
     yields(L-E, [[]-domain_error(prolog_flag(gc_incremental, _, on), 1, flag, gc_incremental, 0)])).
case("shift_percent must be above 0", prolog_flag(shift_percent, X, 0),
     raises(domain_error(prolog_flag(shift_percent, X, 0), 3, shift_percent-value, 0, 0))).
case("a negative gc margin", prolog_flag(gc_margin, X, -1),
     raises(domain_error(prolog_flag(gc_margin, X, -1), 3, gc_margin-value, -1, 0))).
case("unknown/2 with a bad value", unknown(X, foo),
     raises(domain_error(unknown(error, foo), 2, unknown-value, foo, 0))).
case("unknown/2 with no atomic", unknown(_, f(x)),
     raises(type_error(unknown(error, f(x)), 2, atomic, f(x)))).
case("fileerrors/2 gives the raw word", (fileerrors(Old, 1), fileerrors(X, Old)), yields(Old-X, [0-1])).
case("nogc and gc", (nogc, prolog_flag(gc, X), gc), yields(X, [off])).
