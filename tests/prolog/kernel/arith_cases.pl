% Goal table: arithmetic, each row as the goal itself and through call/1
% (the callable forms must give the same results and error terms).

case("is of a string", X is "a", yields(X, [97])).
case("is of a string via call", call(X is "a"), yields(X, [97])).
case("is of a longer list", X is [1, 2], raises(type_error(X is [1, 2], 2, number, [1, 2]))).
case("is of a longer list via call", call(X is [1, 2]), raises(type_error(X is [1, 2], 2, number, [1, 2]))).
case("division is float", X is 7/2, yields(X, [3.5])).
case("division via call", call(X is 7/2), yields(X, [3.5])).
case("integer division", X is 7//2, yields(X, [3])).
case("integer division via call", call(X is 7//2), yields(X, [3])).
case("div", X is 7 div 2, yields(X, [3])).
case("div via call", call(X is 7 div 2), yields(X, [3])).
case("mod", X is -7 mod 2, yields(X, [-1])).
case("mod via call", call(X is -7 mod 2), yields(X, [-1])).
case("exclusive or", X is \(5, 3), yields(X, [6])).
case("exclusive or via call", call(X is \(5, 3)), yields(X, [6])).
case("shift by 33 is shift by 1", X is 1 << 33, yields(X, [2])).
case("shift via call", call(X is 1 << 33), yields(X, [2])).
case("arithmetic right shift", X is -8 >> 1, yields(X, [-4])).
case("arithmetic right shift via call", call(X is -8 >> 1), yields(X, [-4])).
case("integer truncates", X is integer(2.7), yields(X, [2])).
case("integer truncates via call", call(X is integer(2.7)), yields(X, [2])).
case("integer truncates towards zero", X is integer(-2.7), yields(X, [-2])).
case("integer of a negative via call", call(X is integer(-2.7)), yields(X, [-2])).
case("float", X is float(3), yields(X, [3.0])).
case("float via call", call(X is float(3)), yields(X, [3.0])).
case("max and min", X is max(3, 4) - min(3, 4), yields(X, [1])).
case("max and min via call", call(X is max(3, 4) - min(3, 4)), yields(X, [1])).
case("abs, negation, complement", X is abs(-3) + -(2) + \(0), yields(X, [0])).
case("abs, negation, complement via call", call(X is abs(-3) + -(2) + \(0)), yields(X, [0])).
case("bitwise and, or", X is (12 /\ 10) \/ 1, yields(X, [9])).
case("bitwise and, or via call", call(X is (12 /\ 10) \/ 1), yields(X, [9])).
% (An atom written in an expression names a system word: in the rows
% below an atom reaches the inline instruction through a variable.)
case("is of an atom", (A = foo, X is A), raises(type_error(X is foo, 2, number, foo))).
case("is of an atom via call", call(X is foo), raises(type_error(X is foo, 2, number, foo))).
case("is with an unbound operand", X is 1 + Y, raises(instantiation_error(X is 1 + Y, 2))).
case("is with an unbound operand via call", call(X is 1 + Y), raises(instantiation_error(X is 1 + Y, 2))).
case("the culprit is the innermost term", (A = a, X is 1 + A), raises(type_error(X is 1 + a, 2, number, a))).
case("the innermost culprit via call", call(X is 1 + a), raises(type_error(X is 1 + a, 2, number, a))).
case("a zero divisor", X is 1 // 0, raises(domain_error(X is 1 // 0, 2, 'non-zero number', 0, 0))).
case("a zero divisor via call", call(X is 1 // 0), raises(domain_error(X is 1 // 0, 2, 'non-zero number', 0, 0))).
case("less than an atom", (A = a, 1 < A), raises(type_error(1 < a, 2, number, a))).
case("less than an atom via call", call(1 < a), raises(type_error(1 < a, 2, number, a))).
case("an unbound left operand", A < 2, raises(instantiation_error(A < 2, 1))).
case("an unbound left operand via call", call(A < 2), raises(instantiation_error(A < 2, 1))).
case("equal across types", 1 =:= 1.0, true).
case("equal across types via call", call(1 =:= 1.0), true).
case("greater or equal holds when equal", 2 >= 2, true).
case("greater or equal via call", call(2 >= 2), true).
case("not equal fails when equal", 2 =\= 2, fails).
case("not equal via call", call(2 =\= 2), fails).
case("less or equal", 1 =< 2, true).
case("less or equal via call", call(1 =< 2), true).
case("greater fails", 1 > 2, fails).
case("greater via call", call(1 > 2), fails).
case("a comparison of expressions", 2 * 3 =:= 12 / 2, true).
case("a comparison of expressions via call", call(2 * 3 =:= 12 / 2), true).
case("assign to a term that is not a place",
     assign(foo(1), 3), raises(domain_error(assign(foo(1), 3), 1, 'lhs term', foo(1), 0))).
case("assign to an unbound place", assign(L, 3), raises(instantiation_error(assign(L, 3), 1))).
case("assign of a value that is not a number",
     (A = a, assign(integer_at(0), A)), raises(type_error(assign(integer_at(0), a), 2, number, a))).
