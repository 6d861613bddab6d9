% Goal table: advice facts and advice checking (module debugger).
% The advised procedures are advice_program.pl's.

case("advice added is current, then removed",
     (debugger:add_advice(advised_goal(X), exit, write(X)),
      findall(P-A, debugger:current_advice(advised_goal(_), P, A), Before),
      debugger:remove_advice(advised_goal(Y), exit, write(Y)),
      findall(P-A, debugger:current_advice(advised_goal(_), P, A), After)),
     yields(Before-After, [[exit-write(_)]-[]])).
case("check_advice/1 sets flag 0x100 and the advice switch, nocheck_advice/1 clears them",
     (debugger:check_advice(advised_goal/1),
      advice_data:checking_advice(advised_goal/1, user),
      pseudo_word(advice_switch, 1),
      debugger:nocheck_advice(advised_goal/1),
      \+ advice_data:checking_advice(advised_goal/1, user),
      pseudo_word(advice_switch, 0)),
     true).
