% Goal table: profiled runs (profile/1,3 on goals, meta-called procedures in
% the results).

% Profiled runs: the goal's first solution, failure or exception, with
% profiling on afterwards; each row switches the debugger off again.
profiled_goal(a).
profiled_goal(b).

raising_goal :-
    raise_exception(oops).

case("profile/1 keeps the first solution's bindings",
     (profile(user:profiled_goal(X)), pseudo_word(debug_mode, Mode), noprofile),
     yields(X-Mode, [a-9])).
case("profile/1 fails when its goal fails",
     (profile(fail) -> R = succeeded ; R = failed, noprofile), yields(R, [failed])).
case("profile/1 raises the goal's exception again, profiling still on",
     (on_exception(E, profile(user:raising_goal), true), pseudo_word(debug_mode, Mode), noprofile),
     yields(E-Mode, [oops-9])).
case("profile/3 records the interval raised to the clock's next multiple",
     (profile(true, 10000, with_sigalrm), profile_interval(I), clock_speed(S), noprofile,
      I =:= (10000 // S + 1) * S),
     true).

% Meta-calls count into the called procedure's block: a user procedure is
% reported, a built-in in module user, a system procedure that is no
% built-in not at all.
case("meta-called procedures in the results",
     (reset_profile_counters, (call(profiled_goal(_)) -> true), call(system:length(_, 2)),
      call(system:must_be_integer(1, 1, g)),
      get_profile_results(by_calls, 50, R, T), free_profile_counters, msort(R, S)),
     yields(S-T, [[proc(user:length/2, 1, 0, 0, 0, []),
                   proc(user:profiled_goal/1, 1, 0, 0, 0, [])]-2])).
case("the first N results only",
     (reset_profile_counters, (call(profiled_goal(_)) -> true), (call(profiled_goal(_)) -> true),
      call(system:length(_, 2)),
      get_profile_results(by_calls, 1, R, T), free_profile_counters),
     yields(R-T, [[proc(user:profiled_goal/1, 2, 0, 0, 0, [])]-3])).
