% Goal table whose every row is wrong on purpose: the driver must report
% each one and end with a non-zero status (the prolog.driver_reports test).

case("expects failure of a goal that succeeds", parent(tom, bob), fails).
case("expects success of a goal that fails", parent(ann, _), true).
case("expects fewer answers", parent(tom, X), yields(X, [bob])).
case("expects answers in another order", parent(tom, X), yields(X, [liz, bob])).
case("expects a variant that is not one", app([A], [B], L), yields(L, [[C, C]])).
case("expects an exception of a goal that fails", parent(ann, _), raises(oops)).
