% The built-in table seen from module user: goals that reach the system's
% built-ins only at run time (through call/1, so that nothing is linked
% when the table is compiled) find them in the module that defines them;
% predicate_property/2 calls them built_in; the system's internal helpers
% stay out of reach, so a program is free to use their names.

case("member/2 through call/1",
     call(member(X, [a, b])),
     yields(X, [a, b])).
case("a goal built at run time reaches member/2",
     ( G =.. [member, X, [c]], call(G) ),
     yields(X, [c])).
case("length/2 through call/1",
     call(length([a, b, c], N)),
     yields(N, [3])).
case("name/2 through call/1",
     call(name(foo, L)),
     yields(L, [[102, 111, 111]])).
case("atom_chars/2 through call/1",
     call(atom_chars(A, [104, 105])),
     yields(A, [hi])).
case("copy_term/2 through call/1 keeps the sharing",
     ( call(copy_term(f(X, X, Y), C)), C = f(P, Q, R), P == Q, P \== X, R \== Y ),
     true).
case("sort/2 through call/1",
     call(sort([b, a, c, a], S)),
     yields(S, [[a, b, c]])).
case("msort/2 through call/1",
     call(msort([b, a, a], S)),
     yields(S, [[a, a, b]])).
case("keysort/2 through call/1",
     call(keysort([b-1, a-2, b-0], S)),
     yields(S, [[a-2, b-1, b-0]])).
case("compare/3 through call/1",
     call(compare(O, 1, a)),
     yields(O, [<])).
case("reverse/2 through call/1",
     call(reverse([1, 2, 3], R)),
     yields(R, [[3, 2, 1]])).
case("is_list/1 through call/1 fails on a partial list",
     call(is_list([a|_])),
     fails).
case("subsumes_chk/2 through call/1",
     call(subsumes_chk(f(_), f(a))),
     true).
case("the callable form of an arithmetic comparison",
     ( G =.. [<, 1, 2], call(G) ),
     true).
case("the callable form of a standard-order comparison",
     ( G =.. [@<, b, a], call(G) ),
     fails).
case("call/2 of the debugger module",
     ( G =.. [call, member(X, [d]), user], call(G) ),
     yields(X, [d])).
case("format/2 of the format module, to a null stream",
     ( open_null_stream(S),
       current_output(Old),
       set_output(S),
       on_exception(E, call(format("~a", [abc])), true),
       line_position(S, P),
       set_output(Old),
       close(S),
       var(E) ),
     yields(P, [3])).
case("write/1 to a null stream",
     ( open_null_stream(S),
       current_output(Old),
       set_output(S),
       on_exception(E, call(write(f(x))), true),
       line_position(S, P),
       set_output(Old),
       close(S),
       var(E) ),
     yields(P, [4])).

case("member/2 is built in",
     predicate_property(member(_, _), built_in),
     true).
case("a built-in has built_in and nothing else",
     predicate_property(sort(_, _), P),
     yields(P, [built_in])).
case("format/2 is a built-in of its own module",
     predicate_property(format(_, _), built_in),
     true).
case("a built-in of the debugger module",
     predicate_property(call(_, _), built_in),
     true).
case("an internal helper is not built in",
     \+ predicate_property(system:eval_expression(_, _), built_in),
     true).

case("an internal helper of the arithmetic is not reachable from user",
     call(eval_expression(1 + 2, V)),
     raises(existence_error(eval_expression(1 + 2, V), 0, procedure,
                            user:eval_expression/2, 0))).
case("an internal helper of the sorts is not reachable from user",
     call(proper_length([a], N, T)),
     raises(existence_error(proper_length([a], N, T), 0, procedure,
                            user:proper_length/3, 0))).
case("append/3 from user through call/1, each split in order",
     (G = append(X, Y, [1]), call(G)), yields(X-Y, [[]-[1], [1]-[]])).
