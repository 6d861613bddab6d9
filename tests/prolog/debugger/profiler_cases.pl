% Goal table: the profiler's argument errors, its orders and its results
% from the engine's counters.

% The goal argument of profile/1-3 may arrive module-qualified: the error
% rows compare the rest of the culprit.
case("profile/2: an interval that is no integer",
     (on_exception(E, profile(true, foo), true), E = type_error(profile(_, foo), 2, integer, foo)),
     true).
case("profile/2: an unbound interval",
     (on_exception(E, profile(true, _), true), E = instantiation_error(profile(_, I), 2), var(I)),
     true).
case("profile/3: an unknown signal",
     (on_exception(E, profile(true, 10, with_sigusr), true),
      E = domain_error(profile(_, 10, with_sigusr), 3,
                       one_of([with_sigprof, with_sigalrm, with_sigvtalrm]), with_sigusr, 0)),
     true).
case("get_profile_results/4: an unknown key",
     get_profile_results(by_size, 1, _, _),
     raises(domain_error(get_profile_results(by_size, 1, _, _), 1,
                         one_of([by_calls, by_time, by_choice_points, by_redos]), by_size, 0))).
case("get_profile_results/4: a count that is no integer",
     get_profile_results(by_calls, many, _, _),
     raises(type_error(get_profile_results(by_calls, many, _, _), 2, integer, many))).

case("call_compare: more calls come first",
     call_compare(O, proc(1, 5, 0, 0, 0, []), proc(2, 3, 0, 0, 0, [])), yields(O, [<])).
case("call_compare: equal calls, the larger procedure term first",
     call_compare(O, proc(1, 5, 0, 0, 0, []), proc(2, 5, 0, 0, 0, [])), yields(O, [>])).
case("chpts_compare reads the choice points",
     chpts_compare(O, proc(1, 9, 1, 0, 0, []), proc(2, 0, 4, 0, 0, [])), yields(O, [>])).
case("redo_compare reads the redos",
     redo_compare(O, proc(1, 0, 0, 7, 0, []), proc(2, 0, 0, 2, 0, [])), yields(O, [<])).
case("time_compare reads the time",
     time_compare(O, proc(1, 0, 0, 0, 3, []), proc(2, 0, 0, 0, 3, [])), yields(O, [>])).
case("ccall_compare: callers by their calls",
     ccall_compare(O, calledby(0.0, 2, user:a/0, 1, 1), calledby(0.0, 1, user:b/0, 1, 1)),
     yields(O, [<])).
case("ctime_compare: callers by their percentage, then the caller",
     ctime_compare(O, calledby(0.0, 2, user:a/0, 1, 1), calledby(0.0, 9, user:b/0, 1, 1)),
     yields(O, [>])).
case("sort_by: the most called first, ties by the larger procedure",
     sort_by(call_compare, [proc(1, 2, 0, 0, 0, []), proc(2, 7, 0, 0, 0, []),
                            proc(3, 2, 0, 0, 0, []), proc(4, 0, 0, 0, 0, [])], S),
     yields(S, [[proc(2, 7, 0, 0, 0, []), proc(3, 2, 0, 0, 0, []),
                 proc(1, 2, 0, 0, 0, []), proc(4, 0, 0, 0, 0, [])]])).

case("freed counters report nothing",
     (free_profile_counters, profile_report(5, Procs, Total)), yields(Procs-Total, [[]-0])).
case("after a reset nothing is tried",
     (reset_profile_counters, get_profile_results(by_choice_points, 5, R, T),
      free_profile_counters),
     yields(R-T, [[]-0])).
case("after free, no results and a total of 0",
     (free_profile_counters, get_profile_results(by_calls, 3, R, T)), yields(R-T, [[]-0])).
case("by_time totals 0: no timer ticks",
     (reset_profile_counters, get_profile_results(by_time, 2, _, T), free_profile_counters),
     yields(T, [0])).
case("the table prints before any profiled goal set an interval",
     (reset_profile_counters, show_profile_results(by_calls, 3), free_profile_counters), true).
case("a result's row and its callers print",
     show_result(proc(user:p/1, 4, 1, 2, 0, [calledby(0.0, 4, user:q/0, 1, 2)]), 2, 8), true).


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
