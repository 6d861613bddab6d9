% Goal table, not registered yet: port advice at Exit, Redo and Done. Waits:
% the box sees a choice point after a deterministic goal (its catcher's), so
% such a goal passes Exit, Redo and Fail where Done is due. Fixture:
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
