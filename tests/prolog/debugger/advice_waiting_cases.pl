% Goal table, not registered yet: port advice of a deterministic call of a
% compiled procedure. Waits: in a test image the box sees a choice point
% left by this call of an image procedure and passes Exit, not Done (the
% same program loaded from a VOF file in vrwin passes Done; cause not
% found). The listener installs the debugger's hooks at its start; a test
% image has none, so the row installs them first.

advised_goal(_).
advised_twice(1).
advised_twice(2).

:- dynamic seen/2.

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

