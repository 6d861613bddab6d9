% Goal table: raising and catching exceptions, the pending exception and
% reraise_error/3.

case("a raised term reaches the handler",
     on_exception(E, raise_exception(foo), true), yields(E, [foo])).
case("a pattern that does not match passes the term on",
     on_exception(bar, raise_exception(foo), true), raises(foo)).
case("the outer frame takes what the inner one passes on",
     on_exception(E, on_exception(bar, raise_exception(foo), fail), true), yields(E, [foo])).
case("the handler runs in place of the goal",
     on_exception(_, (X = 1, raise_exception(foo)), X = 2), yields(X, [2])).
case("the handler's failure is the call's failure",
     on_exception(_, raise_exception(foo), fail), fails).
case("the protected goal's answers come through the frame",
     on_exception(_, (X = 1 ; X = 2), true), yields(X, [1, 2])).
case("a determinate goal leaves no frame behind",
     (on_exception(_, X = 1, fail), raise_exception(late(X))), raises(late(1))).
case("a goal that fails fails through its frame",
     on_exception(_, fail, true), fails).
case("the handler gets a copy with fresh variables",
     on_exception(E, raise_exception(f(X, X, _)), true), yields(E-X, [f(A, A, _)-_])).
case("the raised term is copied, not bound to the raiser's variables",
     (on_exception(f(Y), raise_exception(f(_)), true), Y = 1), yields(Y, [1])).
case("raising an unbound term is an instantiation error",
     on_exception(E, raise_exception(_), true), yields(E, [instantiation_error(raise_exception(_), 1)])).
case("a handler may raise again",
     on_exception(outer(E), on_exception(E, raise_exception(inner), raise_exception(outer(E))), true),
     yields(E, [inner])).
case("the pending exception outlives its handling",
     (on_exception(_, raise_exception(kept(1)), true), '$Vantrel: error_code'(E)), yields(E, [kept(1)])).
case("a nested frame inside a handler",
     on_exception(_, raise_exception(a), on_exception(E, raise_exception(b), true)), yields(E, [b])).
case("exceptions cross a cut in the protected goal",
     on_exception(E, call((!, raise_exception(c))), true), yields(E, [c])).

case("reraise_error: an instantiation error takes the new goal",
     reraise_error(instantiation_error(g, 1), h(x), 2), raises(instantiation_error(h(x), 2))).
case("reraise_error: a type error",
     reraise_error(type_error(g, 1, integer, a), h(x), 2), raises(type_error(h(x), 2, integer, a))).
case("reraise_error: an existence error",
     reraise_error(existence_error(g, 1, file, f, 0), h(x), 3), raises(existence_error(h(x), 3, file, f, 0))).
case("reraise_error: a permission error of restore/1 reads",
     reraise_error(permission_error(g, 0, file, f, 0), restore(f), 1),
     raises(permission_error(restore(f), read, file, f, 0))).
case("reraise_error: a permission error of another goal writes",
     reraise_error(permission_error(g, 0, file, f, 0), save(f), 1),
     raises(permission_error(save(f), write, file, f, 0))).
case("reraise_error: a domain error",
     reraise_error(domain_error(g, 1, d, c, 0), h(x), 2), raises(domain_error(h(x), 2, d, c, 0))).
case("reraise_error: a resource error keeps its resource",
     reraise_error(resource_error(g, memory, 0), h(x), 2), raises(resource_error(h(x), memory, 0))).
case("reraise_error: a system error is raised as it is",
     reraise_error(system_error(m), h(x), 2), raises(system_error(m))).
case("reraise_error: a term of no error form is raised as it is",
     reraise_error(foo(bar), h(x), 2), raises(foo(bar))).
