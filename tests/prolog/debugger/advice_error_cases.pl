% Goal table: the argument errors of add_advice/3 and of the
% specifications of check_advice/1 (module debugger). The goal and action
% arguments may arrive module-qualified: the rows compare the rest.
% The advised procedures are advice_program.pl's.

case("add_advice: a sixth port",
     (on_exception(E, debugger:add_advice(advised_goal(_), around, true), true),
      E = domain_error(add_advice(_, around, _), 2, one_of([call, exit, redo, fail, done]), around, '')),
     true).
case("add_advice: an unbound port",
     (on_exception(E, debugger:add_advice(advised_goal(_), _, true), true),
      E = instantiation_error(add_advice(_, P, _), 2), var(P)),
     true).
case("add_advice: a port that is no atom",
     (on_exception(E, debugger:add_advice(advised_goal(_), 1, true), true),
      E = type_error(add_advice(_, 1, _), 2, atom, 1)),
     true).
case("add_advice: an action that is no goal",
     (on_exception(E, debugger:add_advice(advised_goal(_), call, 3), true),
      E = type_error(add_advice(_, call, _), 3, callable, 3)),
     true).
case("add_advice: a goal that is no goal",
     (on_exception(E, debugger:add_advice(7, call, true), true),
      E = type_error(add_advice(_, call, _), 1, callable, 7)),
     true).
case("remove_advice: an unbound goal",
     (on_exception(E, debugger:remove_advice(_, call, true), true),
      E = instantiation_error(remove_advice(_, call, _), 1)),
     true).
case("check_advice/1: an arity out of range",
     debugger:check_advice(advised_goal/300),
     raises(domain_error(check_advice(advised_goal/300), 1, between(0, 255), 300, 0))).
case("check_advice/1: an unbound specification",
     debugger:check_advice(_),
     raises(instantiation_error(check_advice(_), 1))).
case("check_advice/1: a partly unbound specification",
     debugger:check_advice(advised_goal/_),
     raises(instantiation_error(check_advice(advised_goal/_), 1))).
case("nocheck_advice/1: a name that is no atom",
     debugger:nocheck_advice(1/2),
     raises(type_error(nocheck_advice(1/2), 1, atom, 1))).
case("nocheck_advice/1: an arity that is no integer",
     debugger:nocheck_advice([advised_goal/x]),
     raises(type_error(nocheck_advice([advised_goal/x]), 1, integer, x))).
case("check_advice/1: the empty list does nothing",
     debugger:check_advice([]), true).
