% Goal table, not registered yet: profiled runs after the first. Waits for
% the kernel's dynamic procedures on a linked image: replacing the
% profile_interval/1 fact (retractall/1 of an existing clause) meets a
% system error of diagnose_builtin/4 there.

case("profile/1 fails when its goal fails",
     (profile(fail) -> R = succeeded ; R = failed, noprofile), yields(R, [failed])).
case("profile/1 raises the goal's exception again, profiling still on",
     (on_exception(E, profile(atom_length(_, _)), true), pseudo_word(debug_mode, Mode), noprofile),
     yields(E-Mode, [instantiation_error(atom_length(_, _), 1)-9])).
case("profile/3 records the interval raised to the clock's next multiple",
     (profile(true, 10000, with_sigalrm), profile_interval(I), clock_speed(S), noprofile,
      I =:= (10000 // S + 1) * S),
     true).
