% The term reader: read/1,2, read_term/2,3, read/4, syntax errors in their
% modes, the outputs and the option errors. Terms come from the fixture
% files (term_io_support.pl); a syntax error is caught and its message, Before
% and After texts compared.

case("foo(a) is a compound term",
     fixture_term('compound.txt', [], T),
     yields(T, [foo(a)])).
case("foo (a) is a syntax error: ( after layout is no argument list",
     ( on_exception(E, fixture_term('space_paren.txt', [syntax_errors(error)], _), true),
       E = syntax_error(_, _, M, B, A, _) ),
     yields(M-B-A, ['operator expected'-foo-' (a)'])).
case("- 1 and -1 are the number, -(1) and - (1) the compound",
     fixture_terms('minus.txt', [], Ts),
     yields(Ts, [[-1, -1, -(1), -(1), end_of_file]])).
case("a variable operand ends at a bracket, at a comma or bar of its context, or at the end",
     fixture_terms('variable_operands.txt', [], Ts),
     yields(Ts, [[(f(X, Y) :- g([X|Y], (X, Y), (X ; Y), {X}, [X, Y]), h(X)),
                  [A, B|C],
                  Z,
                  (p(V) :- V, !),
                  a((P ; Q), (P -> Q), P = Q, -(P), [P], q(P), P),
                  end_of_file]])).
case("- -(1) is -(-(1))",
     fixture_term('minus_compound.txt', [], T),
     yields(T, [-(-(1))])).
case("the bar reads as ;",
     fixture_term('bar.txt', [], T),
     yields(T, [(a :- b, c ; d)])).
case("operators read as atoms where no operand follows",
     fixture_terms('operator_atoms.txt', [], Ts),
     yields(Ts, [[f(:-), [-], (:- dynamic(foo/1)), end_of_file]])).
case("255 arguments read",
     ( fixture_term('arity_255.txt', [], T), functor(T, N, A) ),
     yields(N/A, [f/255])).
case("256 arguments are a syntax error",
     ( on_exception(E, fixture_term('arity_256.txt', [syntax_errors(error)], _), true),
       E = syntax_error(_, _, M, _, _, _) ),
     yields(M, ['term has arity greater than 255'])).
case("'$ref'(1, 0) is an invalid database reference",
     ( on_exception(E, fixture_term('bad_ref.txt', [syntax_errors(error)], _), true),
       E = syntax_error(_, _, M, _, _, _) ),
     yields(M, ['invalid database reference'])).
case("a database reference read from text and erased raises the existence error",
     ( fixture_term('ref.txt', [], R),
       on_exception(E, erase(R), true),
       E = existence_error(erase(R1), 1, 'clause or record', R2, 0),
       R1 == R, R2 == R ),
     true).
case("a database reference read from text given to instance/2 raises the existence error",
     ( fixture_term('ref.txt', [], R),
       on_exception(E, instance(R, _), true),
       E = existence_error(instance(R1, _), 1, 'clause or record', R2, 0),
       R1 == R, R2 == R ),
     true).
case("a priority clash stops at the second =",
     ( on_exception(E, fixture_term('priority_clash.txt', [syntax_errors(error)], _), true),
       E = syntax_error(_, _, M, B, A, _) ),
     yields(M-B-A, ['operator expected'-'a=b'-'=c'])).
case("the end of the file inside a clause is a syntax error",
     ( on_exception(E, fixture_term('no_full_stop.txt', [syntax_errors(error)], _), true),
       E = syntax_error(_, _, M, _, _, _) ),
     yields(M, ['unexpected end of file'])).
case("a bad token reports its position with at/3",
     ( on_exception(E, fixture_term('bad_radix.txt', [syntax_errors(error)], _), true),
       E = syntax_error(_, Where, M, _, _, _), functor(Where, W, _) ),
     yields(W-M, [at-'radix not 0 or 2..36'])).
case("syntax errors in error mode name the call",
     ( fixture_path('syntax_then_good.txt', P), open(P, read, S),
       on_exception(E, read_term(S, _, [syntax_errors(error)]), true), close(S),
       E = syntax_error(read_term(S1, _, [syntax_errors(error)]), _, _, _, _, _),
       S1 == S ),
     true).
case("in dec10 mode the next term is read",
     fixture_term('syntax_then_good.txt', [syntax_errors(dec10)], T),
     yields(T, [g])).
case("in quiet mode a bad term fails",
     fixture_term('syntax_then_good.txt', [syntax_errors(quiet)], _),
     fails).
case("in fail mode a bad term fails",
     fixture_term('syntax_then_good.txt', [syntax_errors(fail)], _),
     fails).
case("variable names in order of first appearance; singletons omit _ names",
     fixture_term('singletons.txt', [variable_names(Vs), singletons(Ss)], T),
     yields(T-Vs-Ss, [f(X, Y, Z, X, _, W, W)-['X'=X, 'Y'=Y, '_Z'=Z, '_W'=W]-['Y'=Y]])).
case("twelve thousand variable names in one clause keep apart; the odd ones are the singletons",
     ( many_variables_read(12000, T, Vs, Ss),
       length(Vs, NV),
       length(Ss, NS),
       ( many_variables_ok(12000, T, Vs) -> Ok = ok ; Ok = wrong ) ),
     yields(NV-NS-Ok, [12000-6000-ok])).
case("read/4 gives the singletons and the start position",
     ( fixture_path('singletons.txt', P), open(P, read, S),
       read(S, T, Ss, Pos), close(S), functor(Pos, PosName, PosArity) ),
     yields(T-Ss-PosName/PosArity, [f(X, Y, _, X, _, W, W)-['Y'=Y]-'$stream_position'/5])).
case("subterm positions of every kind",
     fixture_term('positions.txt', [subterm_positions(P)], _),
     yields(P, [term_position(2, 35, 31, 33,
                  [term_position(2, 30, 2, 5,
                     [6-7, list_position(9, 14, [10-11], 12-13), string_position(16, 19),
                      21-24, term_position(26, 29, 26, 27, [27-28])]),
                   34-35])])).
case("the term position is the first token's",
     ( fixture_term('positions.txt', [term_position(P)], _),
       P = '$stream_position'(C, _, L, _, _) ),
     yields(C-L, [2-2])).
case("the end of the file gives end_of_file and empty outputs",
     fixture_term('empty.txt', [variable_names(Vs), singletons(Ss), subterm_positions(P)], T),
     yields(T-Vs-Ss-P, [end_of_file-[]-[]-(0-0)])).
case("a repeated option unifies with the earlier one",
     fixture_term('compound.txt', [variable_names(A), variable_names(B)], _),
     yields(A-B, [[]-[]])).
case("the 32-bit integers at both edges read, -2147483648 also as - 2147483648",
     fixture_terms('integer_edges.txt', [], Ts),
     yields(Ts, [[-2147483648, -2147483648, -2147483647, 2147483647,
                  f(-2147483648, [-2147483648|-2147483648]), -(2147483647),
                  -2147483648, end_of_file]])).
case("2147483648 without a minus sign is no integer",
     ( on_exception(E, fixture_term('integer_edge_alone.txt', [syntax_errors(error)], _), true),
       E = syntax_error(_, _, M, _, _, _) ),
     yields(M, ['integer too long'])).
case("2147483648 after an infix minus is no integer",
     ( on_exception(E, fixture_term('integer_edge_infix.txt', [syntax_errors(error)], _), true),
       E = syntax_error(_, _, M, _, _, _) ),
     yields(M, ['integer too long'])).
case("-2147483649 is too large",
     ( on_exception(E, fixture_term('integer_beyond_edge.txt', [syntax_errors(error)], _), true),
       E = syntax_error(_, _, M, _, _, _) ),
     yields(M, ['integer too large'])).
case("writeq of terms holding -2147483648 reads back",
     ( reads_back(-2147483648), reads_back(1 - -2147483648), reads_back(-(-2147483648)),
       reads_back([-2147483648|a]) ),
     true).
