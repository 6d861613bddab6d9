% Goal table, not registered yet: port advice run by the box around calls
% of a compiled procedure. Waits: the entries of compiled procedures stay
% direct (the debugger's entry stubs are not chosen yet) and the
% meta-call's fast path does not look at the advice switch, so no box
% opens around these calls.

advised_goal(_).
advised_twice(1).
advised_twice(2).

:- dynamic seen/2.

case("call and done advice of a deterministic goal run once each",
     (retractall(seen(_, _)),
      debugger:add_advice(advised_goal(X), call, assertz(seen(call, X))),
      debugger:add_advice(advised_goal(Y), done, assertz(seen(done, Y))),
      debugger:check_advice(advised_goal/1),
      call(advised_goal(7)),
      debugger:nocheck_advice(advised_goal/1),
      debugger:remove_advice(advised_goal(X), call, assertz(seen(call, X))),
      debugger:remove_advice(advised_goal(Y), done, assertz(seen(done, Y))),
      findall(P-A, seen(P, A), Seen)),
     yields(Seen, [[call-7, done-7]])).

case("exit and redo advice follow the answers of a goal with two",
     (retractall(seen(_, _)),
      debugger:add_advice(advised_twice(X), exit, assertz(seen(exit, X))),
      debugger:add_advice(advised_twice(Y), redo, assertz(seen(redo, Y))),
      debugger:check_advice(advised_twice/1),
      findall(Z, call(advised_twice(Z)), Zs),
      debugger:nocheck_advice(advised_twice/1),
      debugger:remove_advice(advised_twice(X), exit, assertz(seen(exit, X))),
      debugger:remove_advice(advised_twice(Y), redo, assertz(seen(redo, Y))),
      findall(P-A, seen(P, A), Seen)),
     yields(Zs-Seen, [[1, 2]-[exit-1, redo-1, exit-2]])).

% Waits too: run_port_advice/3 called from a table row runs no action
% here (the cause is not found yet), while under trace in vrwin the same
% advice runs at the Call port.
% Inside a box the continue flag (the word after the user mode) is 1 while
% the run goes forward: the ports keep their names.
case("the actions of the port passed run, those of other ports do not",
     (retractall(seen(_, _)),
      assign(integer_at(debug_mode + 8), 1),
      debugger:add_advice(advised_goal(X), call, assertz(seen(call, X))),
      debugger:add_advice(advised_goal(Y), done, assertz(seen(done, Y))),
      debugger:check_advice(advised_goal/1),
      find_or_create_procedure(advised_goal, 1, user, Proc),
      debugger:run_port_advice(Proc, advised_goal(4), 'Call'),
      debugger:run_port_advice(Proc, advised_goal(5), 'Done'),
      assign(integer_at(debug_mode + 8), 0),
      debugger:nocheck_advice(advised_goal/1),
      debugger:remove_advice(advised_goal(X), call, assertz(seen(call, X))),
      debugger:remove_advice(advised_goal(Y), done, assertz(seen(done, Y))),
      findall(P-A, seen(P, A), Seen)),
     yields(Seen, [[call-4, done-5]])).
