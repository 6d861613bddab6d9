% Goal table, not registered yet: port advice (module debugger). Waits
% for the debugger's shown_port/2.

advised_goal(_).

case("an advice action that fails changes nothing",
     (debugger:add_advice(advised_goal(_), call, fail),
      debugger:check_advice(advised_goal/1),
      find_or_create_procedure(advised_goal, 1, user, Proc),
      debugger:run_port_advice(Proc, advised_goal(1), 'Call'),
      debugger:nocheck_advice(advised_goal/1),
      debugger:remove_advice(advised_goal(_), call, fail)),
     true).
