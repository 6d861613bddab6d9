% The term writer: the public writers, write_term options and their
% errors, depth limits, '$VAR' forms, portray/1 and bind_var_names/1. The
% text is caught with written/2 (term_io_support.pl).

case("write(-(1)) keeps the compound apart from the number",
     written(write(-(1)), X), yields(X, ['-(1)'])).
case("write(-(a)) is a prefix operator term",
     written(write(-(a)), X), yields(X, ['-a'])).
case("an operator atom as an argument goes in parentheses",
     written(write(f(:-)), X), yields(X, ['f((:-))'])).
case("a conjunction at the top has no parentheses",
     written(write((a, b)), X), yields(X, ['a,b'])).
case("a conjunction as an argument has parentheses",
     written(write(f((a, b))), X), yields(X, ['f((a,b))'])).
case("ignore_ops (display's form) writes lists as '.' terms",
     written(write_term([a], [ignore_ops(true)]), X), yields(X, ['.(a,[])'])).
case("display writes on user_output, not on the current output",
     written(display([a]), X), yields(X, [''])).
case("write_canonical quotes the list functor",
     written(write_canonical([a]), X), yields(X, ['''.''(a,[])'])).
case("print writes '$VAR'(1) as B",
     written(print('$VAR'(1)), X), yields(X, ['B'])).
case("writeq writes '$VAR'(1) as B",
     written(writeq('$VAR'(1)), X), yields(X, ['B'])).
case("writeq writes '$VAR'('Foo') as Foo",
     written(writeq('$VAR'('Foo')), X), yields(X, ['Foo'])).
case("write_canonical writes '$VAR'(1) as it is",
     written(write_canonical('$VAR'(1)), X), yields(X, ['''$VAR''(1)'])).
case("'$VAR'(27) is B1",
     written(write('$VAR'(27)), X), yields(X, ['B1'])).
case("a list cut at depth 3",
     written(write_term([a, b, c, d, e], [max_depth(3)]), X), yields(X, ['[a,b,...,|...]'])).
case("a compound cut at depth 2",
     written(write_term(f(a, g(b)), [max_depth(2)]), X), yields(X, ['f(a,g(...))'])).
case("infix operands use no depth",
     written(write_term(1+2+3, [max_depth(1)]), X), yields(X, ['1+2+3'])).
case("max_depth(0) is no practical limit",
     written(write_term(f(g(h(i(j)))), [max_depth(0)]), X), yields(X, ['f(g(h(i(j))))'])).
case("the arguments of a canonical term at the depth limit",
     written(write_term(f(g(a, b)), [max_depth(2), ignore_ops(true)]), X), yields(X, ['f(g(...))'])).
case("write_term/2 honours priority(P)",
     written(write_term((a :- b), [priority(999)]), X), yields(X, ['(a:-b)'])).
case("write_term/3 honours priority(P) as write_term/2 does",
     written((current_output(S), write_term(S, (a :- b), [priority(999)])), X),
     yields(X, ['(a:-b)'])).
case("numbervars(off) writes '$VAR' terms as they are",
     written(write_term('$VAR'(1), [numbervars(off), quoted(true)]), X), yields(X, ['''$VAR''(1)'])).
case("'$VAR' of a negative number is written as a term",
     written(write_term('$VAR'(-1), [numbervars(true)]), X), yields(X, ['$VAR(-1)'])).
case("the operand of a prefix - that begins with a number is parenthesised",
     written(writeq(-(1^2)), X), yields(X, ['- (1^2)'])).
case("bind_var_names binds the names and skips what does not unify",
     ( bind_var_names(['X'=X, 'Y'=f(a), 'Z'=Z]), written(print(g(X, Z)), T) ),
     yields(T, ['g(X,Z)'])).
case("a portray/1 that raises does not stop print/1",
     ( assertz((portray(boom) :- raise_exception(oops))),
       written(print(f(boom)), T),
       retract((portray(boom) :- raise_exception(oops))) ),
     yields(T, ['f(boom)'])).
case("portray/1 replaces a subterm",
     ( assertz((portray(secret) :- write(hidden))),
       written(print([secret, open]), T),
       retract((portray(secret) :- write(hidden))) ),
     yields(T, ['[hidden,open]'])).
