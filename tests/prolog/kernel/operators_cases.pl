% Goal table: op/3 and current_op/3,5. Rows that change the table put it
% back.

case("the initial minus operators, prefix first", current_op(P, T, -), yields(P-T, [500-fx, 500-yfx])).
case("the operators of priority 1200",
     current_op(1200, T, N), yields(T-N, [fx-(:-), fx-(?-), xfx-(:-), xfx-(-->)])).
case("removing the infix is",
     (op(0, xfx, is), (current_op(_, _, is) -> R = still ; R = gone), op(700, xfx, is)),
     yields(R, [gone])).
case("removing an operator that is none changes nothing", op(0, fy, kernel_no_op), true).
case("a new infix minus keeps the prefix one",
     (op(200, xfy, -), findall(P-T, current_op(P, T, -), L), op(0, xfy, -), op(500, yfx, -)),
     yields(L, [[500-fx, 200-xfy]])).
case("[] can be an operator",
     (op(700, xfx, []), findall(P-T, current_op(P, T, []), L), op(0, xfx, [])),
     yields(L, [[700-xfx]])).
case("a list of names",
     (op(650, xfx, [kernel_a, kernel_b]), findall(N, current_op(650, xfx, N), L), op(0, xfx, [kernel_a, kernel_b])),
     yields(L, [[kernel_a, kernel_b]])).
case("a postfix operator comes first",
     (op(100, xf, kernel_post), op(100, fy, kernel_post),
      findall(P-T, current_op(P, T, kernel_post), L), op(0, xf, kernel_post), op(0, fy, kernel_post)),
     yields(L, [[100-xf, 100-fy]])).
case("current_op/5 gives the adjustments", current_op(K, ^, P, LA, RA), yields(K-P-LA-RA, [infixop-200-1-0])).
case("an unbound name in the list defines nothing",
     (on_exception(E, op(700, xfx, [kernel_c, _]), true), (current_op(_, _, kernel_c) -> R = defined ; R = none)),
     yields(E-R, [instantiation_error(op(700, xfx, [kernel_c, _]), 3)-none])).
case("a list with another tail", op(700, xfx, [a|b]), raises(type_error(op(700, xfx, [a|b]), 3, list, b))).
case("a name that is no atom", op(700, xfx, [a, 1]), raises(type_error(op(700, xfx, [a, 1]), 3, atom, 1))).
case("a priority above 1200", op(1201, xfx, a), raises(domain_error(op(1201, xfx, a), 1, between(0, 1200), 1201, 0))).
case("a priority that is no integer", op(a, xfx, a), raises(type_error(op(a, xfx, a), 1, integer, a))).
case("an unbound priority", op(_, xfx, a), raises(instantiation_error(op(_, xfx, a), 1))).
case("an unknown type", op(700, xyz, a),
     raises(domain_error(op(700, xyz, a), 2, one_of([yf, xf, xfy, xfx, yfx, fx, fy]), xyz, 0))).
case("an unbound type", op(700, _, a), raises(instantiation_error(op(700, _, a), 2))).
case("current_op/3: priority 0", current_op(0, T, N), raises(domain_error(current_op(0, T, N), 1, between(1, 1200), 0, 0))).
case("current_op/3: an unknown type", current_op(P, foo, N),
     raises(domain_error(current_op(P, foo, N), 2, one_of([yf, xf, xfy, xfx, yfx, fx, fy]), foo, 0))).
case("current_op/3: a name that is no atom", current_op(P, T, 1), raises(type_error(current_op(P, T, 1), 3, atom, 1))).
case("current_op/3: no such operator", current_op(_, _, kernel_none), fails).
case("let is an operator of the development system", current_op(P, T, let), yields(P-T, [1001-fx])).
case("let is no operator outside development",
     (prolog_flag('$Vantrel: development', _, off), findall(T, current_op(_, T, let), L),
      prolog_flag('$Vantrel: development', _, on)),
     yields(L, [[]])).
case("a changed operator",
     (op(200, xfy, -), findall(P-T-N, system:op_changed(P, T, N), L), op(0, xfy, -), op(500, yfx, -)),
     yields(L, [[200-xfy-(-)]])).
case("a removed infix minus is no removed name while the prefix stays",
     (op(0, yfx, -), findall(N, system:removed_initial_op(_, _, N), L), op(500, yfx, -)),
     yields(L, [[]])).
case("an operator removed altogether",
     (op(0, xfx, mod), findall(P-T-N, system:removed_initial_op(P, T, N), L), op(300, xfx, mod)),
     yields(L, [[300-xfx-mod]])).
% (an earlier row removes and adds is again, so the order is not compared)
case("the xfx operators of priority 700",
     ( findall(N, current_op(700, xfx, N), L0), sort(L0, L),
       sort([is, =, =.., ==, \==, @<, @>, @=<, @>=, =:=, =\=, <, >, =<, >=], L) ),
     true).
case("\\= is no operator", current_op(_, _, \=), fails).
