% Goal table, not registered yet: advice checking and port advice (module
% debugger). Waits for the kernel's dynamic procedures on a linked image
% (nocheck_advice/1 meets a system error of diagnose_builtin/4 there) and
% for the debugger's shown_port/2.

advised_goal(_).

case("check_advice/1 sets flag 0x100 and the advice switch, nocheck_advice/1 clears them",
     (debugger:check_advice(advised_goal/1),
      advice_data:checking_advice(advised_goal/1, user),
      pseudo_word(advice_switch, 1),
      debugger:nocheck_advice(advised_goal/1),
      \+ advice_data:checking_advice(advised_goal/1, user),
      pseudo_word(advice_switch, 0)),
     true).
case("an advice action that fails changes nothing",
     (debugger:add_advice(advised_goal(_), call, fail),
      debugger:check_advice(advised_goal/1),
      find_or_create_procedure(advised_goal, 1, user, Proc),
      debugger:run_port_advice(Proc, advised_goal(1), 'Call'),
      debugger:nocheck_advice(advised_goal/1),
      debugger:remove_advice(advised_goal(_), call, fail)),
     true).
