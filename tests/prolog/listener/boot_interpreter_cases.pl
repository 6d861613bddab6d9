% The boot listener's interpreter of the control constructs.

case("the boot interpreter runs the control constructs",
     interpret_boot_goal(((fail ; member(X, [1])), \+ member(2, [X]),
                          (member(1, [X]) -> member(Y, [yes]) ; member(Y, [no]))), system),
     yields(X-Y, [1-yes])).
case("the boot interpreter's disjunction gives both answers",
     interpret_boot_goal((member(X, [a]) ; member(X, [b])), system), yields(X, [a, b])).
case("the boot interpreter's else branch runs when the condition fails",
     interpret_boot_goal((fail -> member(X, [then]) ; member(X, [else])), system), yields(X, [else])).
case("the boot interpreter's condition is cut after its first answer",
     interpret_boot_goal((member(X, [1, 2]) -> true ; true), system), yields(X, [1])).
case("the boot interpreter hands other goals to the goal interpreter",
     interpret_boot_goal(member(X, [p, q]), system), yields(X, [p, q])).
