% Goal table: advice facts, their errors, and the specifications of
% check_advice/1 and nocheck_advice/1.

raised_by(Goal, E) :-
    on_exception(E0, Goal, E = E0),
    nonvar(E).

advised_goal(_).

case("add_advice: a sixth port",
     (raised_by(add_advice(advised_goal(_), around, true), E),
      E = domain_error(add_advice(_, around, _), 2, one_of([call, exit, redo, fail, done]), around, '')),
     true).
case("add_advice: an unbound port",
     (raised_by(add_advice(advised_goal(_), _, true), E), E = instantiation_error(add_advice(_, _, _), 2)),
     true).
case("add_advice: a port that is no atom",
     (raised_by(add_advice(advised_goal(_), 1, true), E), E = type_error(add_advice(_, 1, _), 2, atom, 1)),
     true).
case("add_advice: an action that is no goal",
     (raised_by(add_advice(advised_goal(_), call, 3), E), E = type_error(add_advice(_, call, _), 3, callable, 3)),
     true).
case("add_advice: a goal that is no goal",
     (raised_by(add_advice(7, call, true), E), E = type_error(add_advice(_, call, _), 1, callable, 7)),
     true).
case("advice added is current, then removed",
     (add_advice(advised_goal(X), exit, write(X)),
      findall(P-A, current_advice(advised_goal(_), P, A), Before),
      remove_advice(advised_goal(Y), exit, write(Y)),
      findall(P-A, current_advice(advised_goal(_), P, A), After)),
     yields(Before-After, [[exit-write(_)]-[]])).
case("check_advice/1: an arity out of range",
     (raised_by(check_advice(advised_goal/300), E),
      E = domain_error(check_advice(advised_goal/300), 1, between(0, 255), 300, 0)),
     true).
case("check_advice/1: an unbound specification",
     (raised_by(check_advice(_), E), E = instantiation_error(check_advice(_), 1)), true).
case("check_advice/1: a name that is no atom",
     (raised_by(check_advice(1/2), E), E = type_error(check_advice(1/2), 1, atom, 1)), true).
case("check_advice/1 sets flag 0x100 and the advice switch, nocheck_advice/1 clears them",
     (check_advice(advised_goal/1),
      advice_data:checking_advice(advised_goal/1, user),
      pseudo_word(advice_switch, 1),
      nocheck_advice(advised_goal/1),
      \+ advice_data:checking_advice(advised_goal/1, user),
      pseudo_word(advice_switch, 0)),
     true).
