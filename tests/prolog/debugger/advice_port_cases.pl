% Goal table: port advice (module debugger): run_port_advice/3, which the
% debugger's box calls at its ports.
% The advised procedures are advice_program.pl's.

:- dynamic seen/2.

case("an advice action that fails changes nothing",
     (debugger:add_advice(advised_goal(_), call, fail),
      debugger:check_advice(advised_goal/1),
      find_or_create_procedure(advised_goal, 1, user, Proc),
      debugger:run_port_advice(Proc, advised_goal(1), 'Call'),
      debugger:nocheck_advice(advised_goal/1),
      debugger:remove_advice(advised_goal(_), call, fail)),
     true).

case("no advice runs once checking is off",
     (retractall(seen(_, _)),
      debugger:add_advice(advised_goal(X), call, assertz(seen(call, X))),
      call(advised_goal(3)),
      debugger:remove_advice(advised_goal(X), call, assertz(seen(call, X))),
      findall(P-A, seen(P, A), Seen)),
     yields(Seen, [[]])).
