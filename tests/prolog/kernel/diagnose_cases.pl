% Goal table: errors of the inline built-ins (diagnose_builtin/4), inline
% and through call/1 alike, and the mapping of foreign reports
% (diagnose_foreign/4).

case("is: an atom operand",
     (A = foo, X is A + 1), raises(type_error(X is foo+1, 2, number, foo))).
case("is: an atom operand, through call/1",
     (A = foo, call(X is A + 1)), raises(type_error(X is foo+1, 2, number, foo))).
case("is: an unbound operand",
     X is A + 1, raises(instantiation_error(X is A+1, 2))).
case("is: a zero divisor",
     (A = 1, B = 0, X is A // B), raises(domain_error(X is 1//0, 2, 'non-zero number', 0, 0))).
case("is: a zero divisor, through call/1",
     (A = 1, B = 0, call(X is A // B)), raises(domain_error(X is 1//0, 2, 'non-zero number', 0, 0))).
case("is: a float where an integer is needed",
     (A = 2.0, X is A // 1), raises(type_error(X is 2.0//1, 2, integer, 2.0//1))).
case("comparison: an atom operand",
     (A = foo, A < 1), raises(type_error(foo < 1, 1, number, foo))).
case("functor/3: an arity above 255",
     functor(T, f, 300), raises(representation_error(functor(T, f, 300), 3, 300>255))).
case("functor/3: an arity above 255, through call/1",
     call(functor(T, f, 300)), raises(representation_error(functor(T, f, 300), 3, 300>255))).
case("functor/3: a compound name",
     functor(T, f(a), 1), raises(type_error(functor(T, f(a), 1), 2, atomic, f(a)))).
case("functor/3: an arity that is no integer",
     functor(T, f, a), raises(type_error(functor(T, f, a), 3, integer, a))).
case("arg/3: a position that is no integer",
     arg(a, f(x), Y), raises(type_error(arg(a, f(x), Y), 1, integer, a))).
case("arg/3: a position that is no integer, through call/1",
     call(arg(a, f(x), Y)), raises(type_error(arg(a, f(x), Y), 1, integer, a))).
case("arg/3: an unbound term",
     arg(1, T, Y), raises(instantiation_error(arg(1, T, Y), 2))).
case("arg/3: an atom term fails", arg(1, foo, _), fails).

case("diagnose_builtin: an unknown code",
     diagnose_builtin(a, b, c, 99), raises(system_error(diagnose_builtin(a, b, c, 99)))).
case("diagnose_builtin: code 1 names arg/3",
     diagnose_builtin(a, f(x), Y, 1), raises(type_error(arg(a, f(x), Y), 1, integer, a))).
case("diagnose_builtin: code 5",
     diagnose_builtin(T, f, 300, 5), raises(representation_error(functor(T, f, 300), 3, 300>255))).
case("diagnose_builtin: code 9 from a description",
     diagnose_builtin('$anon'(X, '$anon'('$anon'(3, 5, 12)), 30), 0, 0, 9),
     raises(representation_error(X is 3*5, 2, 'integer overflow'))).
case("diagnose_builtin: code 13",
     diagnose_builtin('$anon'(X, '$anon'(7), 30), 0, 0, 13), raises(range_error(X is 7, 2, atom, 0))).
case("diagnose_builtin: a memory access at an offset",
     diagnose_builtin('$anon'(X, '$anon'('$anon'(a), 4, 42), 30), 0, 0, 6),
     raises(type_error(X is integer_at(a+4), 2, number, a))).
case("diagnose_builtin: an input error of get0/1",
     diagnose_builtin(s, 0, 5, 102), raises(existence_error(get0(s), 0, character, 0, errno(5)))).
case("diagnose_builtin: a write error of nl/0 names the current output",
     diagnose_builtin(s, 0, 5, 107), raises(permission_error(nl, write, stream, user_output, errno(5)))).

case("diagnose_foreign: code 1 checks the argument",
     diagnose_foreign(g(a), 0, 1, 1), raises(type_error(g(a), 1, integer, a))).
case("diagnose_foreign: code 3 on an unbound argument",
     diagnose_foreign(g(X), 0, 1, 3), raises(instantiation_error(g(X), 1))).
case("diagnose_foreign: code 1 on an acceptable argument",
     diagnose_foreign(g(1), 0, 1, 1), raises(system_error(diagnose_foreign(g(1), 0, 1, 1)))).
case("diagnose_foreign: code 4",
     diagnose_foreign(g(a), 0, 1, 4), raises(range_error(g(a), 1, atom, 0))).
case("diagnose_foreign: code 5",
     diagnose_foreign(g(a), 0, 1, 5), raises(context_error(g(a), when(open_query), foreign_returned))).
case("diagnose_foreign: code 26 is a system error of the error number",
     diagnose_foreign(g(a), 0, 1, 26), raises(system_error(errno(0)))).
case("diagnose_foreign: an unknown code",
     diagnose_foreign(g(a), 0, 1, 99), raises(system_error(diagnose_foreign(g(a), 0, 1, 99)))).

% The character output built-ins given a float: the integer type error,
% inline (the report of put marks its character) and through call/1 alike.
case("put: a float", (X = 1.5, put(X)), raises(type_error(put(1.5), 1, integer, 1.5))).
case("put: a float, through call/1", (X = 1.5, call(put(X))), raises(type_error(put(1.5), 1, integer, 1.5))).
case("put: a float computed inline", (X = 1, put(X + 0.5)), raises(type_error(put(1+0.5), 1, integer, 1+0.5))).
case("put/2: a float", put(user_output, 1.5), raises(type_error(put(user_output, 1.5), 2, integer, 1.5))).
case("put/2: a float expression",
     put(user_output, 1 + 0.5), raises(type_error(put(user_output, 1+0.5), 2, integer, 1+0.5))).
case("tab/1: a float", tab(1.5), raises(type_error(tab(1.5), 1, integer, 1.5))).
case("tab/2: a float", tab(user_output, 2.5), raises(type_error(tab(user_output, 2.5), 2, integer, 2.5))).
