% Goal table: port advice run by the box around calls of a compiled
% procedure, whose entry checking advice redirects to the debugger's advice
% stub; the advice of a port run directly. The listener installs the
% debugger's hooks at its start; a test image has none, so the rows install
% them first.
% The advised procedures are advice_program.pl's.

:- dynamic seen/2.

% The second answer comes from the last clause: the box passes Done there.
case("exit and redo advice follow the answers of a goal with two",
     (retractall(seen(_, _)),
      debugger:install_debugger_hooks,
      debugger:add_advice(user:advised_twice(X), exit, user:assertz(seen(exit, X))),
      debugger:add_advice(user:advised_twice(Y), redo, user:assertz(seen(redo, Y))),
      debugger:check_advice(advised_twice/1),
      findall(Z, call(advised_twice(Z)), Zs),
      debugger:nocheck_advice(advised_twice/1),
      debugger:remove_advice(user:advised_twice(X), exit, user:assertz(seen(exit, X))),
      debugger:remove_advice(user:advised_twice(Y), redo, user:assertz(seen(redo, Y))),
      findall(P-A, seen(P, A), Seen)),
     yields(Zs-Seen, [[1, 2]-[exit-1, redo-1]])).

case("call and done advice of a deterministic goal run once each",
     (retractall(seen(_, _)),
      debugger:install_debugger_hooks,
      debugger:add_advice(user:advised_goal(X), call, user:assertz(seen(call, X))),
      debugger:add_advice(user:advised_goal(Y), done, user:assertz(seen(done, Y))),
      debugger:check_advice(advised_goal/1),
      call(advised_goal(7)),
      debugger:nocheck_advice(advised_goal/1),
      debugger:remove_advice(user:advised_goal(X), call, user:assertz(seen(call, X))),
      debugger:remove_advice(user:advised_goal(Y), done, user:assertz(seen(done, Y))),
      findall(P-A, seen(P, A), Seen)),
     yields(Seen, [[call-7, done-7]])).

% Inside a box the continue flag (the word after the user mode) is 1 while
% the run goes forward: the ports keep their names.
case("the actions of the port passed run, those of other ports do not",
     (retractall(seen(_, _)),
      assign(integer_at(debug_mode + 8), 1),
      debugger:add_advice(user:advised_goal(X), call, user:assertz(seen(call, X))),
      debugger:add_advice(user:advised_goal(Y), done, user:assertz(seen(done, Y))),
      debugger:check_advice(advised_goal/1),
      find_or_create_procedure(advised_goal, 1, user, Proc),
      debugger:run_port_advice(Proc, advised_goal(4), 'Call'),
      debugger:run_port_advice(Proc, advised_goal(5), 'Done'),
      assign(integer_at(debug_mode + 8), 0),
      debugger:nocheck_advice(advised_goal/1),
      debugger:remove_advice(user:advised_goal(X), call, user:assertz(seen(call, X))),
      debugger:remove_advice(user:advised_goal(Y), done, user:assertz(seen(done, Y))),
      findall(P-A, seen(P, A), Seen)),
     yields(Seen, [[call-4, done-5]])).
