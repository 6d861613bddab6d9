% Goal table: port advice run by the debugger's box (the box runs in mode
% nodebug here, so no port is shown and only the advice acts). Fixture:
% advice_box_program.pl.

case("the box runs the advice of Call, Exit, Redo and Done",
     (advise_all(two_answers(_)), findall(X, boxed(two_answers(X)), Xs), taken_log(L),
      unadvise_all(two_answers(_))),
     yields(Xs-L, [[a, b]-[call(two_answers(_)), exit(two_answers(a)), redo(two_answers(a)),
                           done(two_answers(b))]])).

case("a deterministic call passes Call and Done",
     (advise_all(one_answer(_)), findall(X, boxed(one_answer(X)), Xs), taken_log(L),
      unadvise_all(one_answer(_))),
     yields(Xs-L, [[x]-[call(one_answer(_)), done(one_answer(x))]])).

case("a failing call passes Call and Fail",
     (advise_all(no_answer(_)), (boxed(no_answer(_)) -> R = succeeded ; R = failed), taken_log(L),
      unadvise_all(no_answer(_))),
     yields(R-L, [failed-[call(no_answer(_)), fail(no_answer(_))]])).

case("an advice action that fails changes no answer",
     (debugger:add_advice(user:two_answers(_), call, fail), debugger:add_advice(user:two_answers(_), exit, fail),
      debugger:check_advice(user:two_answers/1), findall(X, boxed(two_answers(X)), Xs),
      debugger:nocheck_advice(user:two_answers/1), debugger:remove_advice(user:two_answers(_), call, fail),
      debugger:remove_advice(user:two_answers(_), exit, fail)),
     yields(Xs, [[a, b]])).

case("advice without checking does not run",
     (debugger:add_advice(user:one_answer(_), call, user:log_port(unchecked)),
      findall(X, boxed(one_answer(X)), Xs), taken_log(L),
      debugger:remove_advice(user:one_answer(_), call, user:log_port(unchecked))),
     yields(Xs-L, [[x]-[]])).

case("an action's exception reaches the caller, and advice runs again afterwards",
     (debugger:add_advice(user:one_answer(_), call, raise_exception(oops)),
      debugger:check_advice(user:one_answer/1),
      on_exception(E, boxed(one_answer(_)), true),
      debugger:remove_advice(user:one_answer(_), call, raise_exception(oops)),
      debugger:add_advice(user:one_answer(_), call, user:log_port(again)),
      boxed(one_answer(_)), taken_log(L),
      debugger:nocheck_advice(user:one_answer/1),
      debugger:remove_advice(user:one_answer(_), call, user:log_port(again))),
     yields(E-L, [oops-[again]])).
