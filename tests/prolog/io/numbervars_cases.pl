% numbervars/3.

case("numbervars numbers left to right, depth first",
     (T = f(X, g(Y, X), Z), numbervars(T, 3, E)),
     yields(T-E, [f('$VAR'(3), g('$VAR'(4), '$VAR'(3)), '$VAR'(5))-6])).
case("numbervars of a repeated variable",
     (T = f(X, Y, X), numbervars(T, 3, E)),
     yields(T-E, [f('$VAR'(3), '$VAR'(4), '$VAR'(3))-5])).
case("numbervars of a ground term", numbervars(f(a), 0, E), yields(E, [0])).
case("numbervars needs an integer start",
     numbervars(f(_), a, _),
     raises(type_error(numbervars(f(_), a, _), 2, integer, a))).
case("numbervars with an unbound start",
     numbervars(f(_), S, _),
     raises(instantiation_error(numbervars(f(_), S, _), 2))).
