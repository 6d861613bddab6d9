% Goal table: profiled runs of compiled procedures, whose entries go to
% the profiler's trap at their first call and whose code counts calls,
% choice points and redos from then on. Each row switches profiling off.

% profiled_row(+Name/Arity, +Results, -Row): the procedure's row of the
% results, its callers left out.
profiled_row(Pred, Results, proc(Pred, C, P, R)) :-
    member(proc(user:Pred, C, P, R, _, _), Results),
    !.

% count_down/1's two clauses both match an integer: each call leaves a
% choice point, and each call but the last comes back to the second clause.
case("a recursion counts every call, its choice points and redos",
     (profile(user:count_down(3)), get_profile_results(by_calls, 1000, R, _), noprofile,
      profiled_row(count_down/1, R, Row)),
     yields(Row, [proc(count_down/1, 4, 4, 3)])).
case("the calls from one call site are counted at that site",
     (profile(user:count_down(3)), get_profile_results(by_calls, 1000, R, _), noprofile,
      member(proc(user:count_down/1, _, _, _, _, Callers), R),
      member(calledby(_, Calls, user:count_down/1, Clause, _), Callers)),
     yields(Calls-Clause, [3-2])).
case("choice points and redos of a procedure with two answers",
     (profile(user:pair_sum(4, X, Y)), get_profile_results(by_calls, 1000, R, _), noprofile,
      profiled_row(two/1, R, Row)),
     yields(X-Y-Row, [2-2-proc(two/1, 3, 3, 3)])).
case("a procedure never called is not in the results",
     (profile(user:count_down(0)), get_profile_results(by_calls, 1000, R, _), noprofile,
      (profiled_row(two/1, R, _) -> In = yes ; In = no)),
     yields(In, [no])).
% The inline test of shape/2's first clause leaves its value in the
% accumulator, where the key's label forms read the procedure after the
% switch block's re-entry: the retry that leads there puts it back.
case("tries through a switch block's re-entry after a failed clause count for their procedure",
     (profile(user:findall(X, shape(a, X), L)), get_profile_results(by_calls, 1000, R, _), noprofile,
      profiled_row(shape/2, R, Row)),
     yields(L-Row, [[1, 2]-proc(shape/2, 1, 2, 2)])).
