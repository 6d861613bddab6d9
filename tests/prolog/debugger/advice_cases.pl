% Goal table: advice facts (module debugger).

advised_goal(_).

case("advice added is current, then removed",
     (debugger:add_advice(advised_goal(X), exit, write(X)),
      findall(P-A, debugger:current_advice(advised_goal(_), P, A), Before),
      debugger:remove_advice(advised_goal(Y), exit, write(Y)),
      findall(P-A, debugger:current_advice(advised_goal(_), P, A), After)),
     yields(Before-After, [[exit-write(_)]-[]])).
