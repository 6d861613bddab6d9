% Goal table: inline built-ins of compiled, instrumented clauses under
% trace stop in their hook, show their ports in a box of their own, obey
% the commands given there, and give the answers the clauses give
% undebugged. Fixture:
% builtin_trap_program.pl.

case("a failing == in a condition shows the comparison and takes the else branch",
     traced(same_or_not(a, b, _), A, Ports),
     yields(A-Ports, [same_or_not(a, b, different)-
                      ['Call'-same_or_not(a, b, _), 'Call'-(a == b), 'Fail'-(a == b),
                       'Done'-same_or_not(a, b, different)]])).

case("a succeeding == in a condition shows the comparison and takes the then branch",
     traced(same_or_not(a, a, _), A, Ports),
     yields(A-Ports, [same_or_not(a, a, same)-
                      ['Call'-same_or_not(a, a, _), 'Call'-(a == a), 'Done'-(a == a),
                       'Done'-same_or_not(a, a, same)]])).

case("a failing == outside a condition fails the clause",
     traced(strictly_same(a, b), A, Ports),
     yields(A-Ports, [fails-['Call'-strictly_same(a, b), 'Call'-(a == b), 'Fail'-(a == b),
                             'Fail'-strictly_same(a, b)]])).

case("functor/3 and arg/3 show their goals with the registers they were given",
     traced(shape(f(x, y), _, _, _), A, Ports),
     yields(A-Ports, [shape(f(x, y), f, 2, x)-
                      ['Call'-shape(f(x, y), _, _, _), 'Call'-functor(f(x, y), _, _),
                       'Done'-functor(f(x, y), f, 2), 'Call'-arg(1, f(x, y), _),
                       'Done'-arg(1, f(x, y), x), 'Done'-shape(f(x, y), f, 2, x)]])).

case("a failing type test in a condition",
     traced(kind(1, _), A, Ports),
     yields(A-Ports, [kind(1, other)-['Call'-kind(1, _), 'Call'-atom(1), 'Fail'-atom(1),
                                      'Done'-kind(1, other)]])).

case("var/1 on an unbound argument",
     traced(unbound(_), A, Ports),
     yields(A-Ports, [unbound(_)-['Call'-unbound(_), 'Call'-var(_), 'Done'-var(_),
                                 'Done'-unbound(_)]])).

case("is/2 shows its goal before and after the evaluation",
     traced(twice(3, _), A, Ports),
     yields(A-Ports, [twice(3, 6)-['Call'-twice(3, _), 'Call'-(_ is 3 * 2), 'Done'-(6 is 3 * 2),
                                  'Done'-twice(3, 6)]])).

case("a failing < in a condition",
     traced(smaller(2, 1, _), A, Ports),
     yields(A-Ports, [smaller(2, 1, no)-['Call'-smaller(2, 1, _), 'Call'-(2 < 1), 'Fail'-(2 < 1),
                                        'Done'-smaller(2, 1, no)]])).

case("is/2 with a float value",
     traced(half(3, _), A, Ports),
     yields(A-Ports, [half(3, 1.5)-['Call'-half(3, _), 'Call'-(_ is 3 / 2), 'Done'-(1.5 is 3 / 2),
                                    'Done'-half(3, 1.5)]])).

% (Whether the comparison's box ends in Exit or Done is the system's </2.)
case("a float comparison in a condition",
     traced(smaller(1.5, 2.5, _), A, [C1, C2, _-G, D]),
     yields(A-[C1, C2, G, D], [smaller(1.5, 2.5, yes)-['Call'-smaller(1.5, 2.5, _), 'Call'-(1.5 < 2.5),
                                                      1.5 < 2.5, 'Done'-smaller(1.5, 2.5, yes)]])).

case("a failing < outside a condition",
     traced(below(2, 1), A, Ports),
     yields(A-Ports, [fails-['Call'-below(2, 1), 'Call'-(2 < 1), 'Fail'-(2 < 1),
                             'Fail'-below(2, 1)]])).

case("traced answers are the undebugged ones",
     (member(G, [same_or_not(x, y, _), same_or_not(z, z, _), strictly_same(c, c), shape(g(1), _, _, _),
                 kind(k, _), unbound(v), twice(-4, _), smaller(1, 2, _), below(1, 2), below(3, 3),
                 successor(2, 3), successor(2, 4), half(5, _), smaller(2.5, 1.5, _), below(1.0, 2),
                 atom_or_other(1, _), atom_or_other(a, _), same_or_other(a, b, _), sum_or_none(1, 2, 4),
                 sum_or_none(1, 2, 3), arity_or_none(g(1, 2), _), below_or_not(2, 1, _),
                 below_or_not(1, 2, _)]),
      copy_term(G, G1),
      plain(G, A),
      traced(G1, A1, _),
      A \== A1),
     fails).

case("an evaluation error shows the exception at the built-in and its caller",
     traced(successor(foo, _), A, Ports),
     yields(A-Ports, [raised(type_error(_ is foo + 1, 2, number, foo))-
                      ['Call'-successor(foo, _), 'Call'-(_ is foo + 1), 'Exception'-(_ is foo + 1),
                       'Exception'-successor(foo, _)]])).

case("get0/1 reads once and its box shows the character",
     reading("ab", (traced(first_char(_), A, Ports), get0(Next))),
     yields(A-Next-Ports, [first_char(0'a)-0'b-['Call'-first_char(_), 'Call'-get0(_), 'Done'-get0(0'a),
                                                'Done'-first_char(0'a)]])).

case("peek_char/1 leaves the character to be read",
     reading("ab", (traced(next_char(_), A, Ports), get0(Next))),
     yields(A-Next-Ports, [next_char(0'a)-0'a-['Call'-next_char(_), 'Call'-peek_char(_),
                                               'Done'-peek_char(0'a), 'Done'-next_char(0'a)]])).

% (Whether put/1's box ends in Exit or Done is put/1's own determinism.)
case("put/1 writes once",
     writing(traced(show_char(0'x), A, [C1, C2, _-G, D]), Codes),
     yields(A-Codes-[C1, C2, G, D], [show_char(0'x)-"x"-['Call'-show_char(0'x), 'Call'-put(0'x), put(0'x),
                                                        'Done'-show_char(0'x)]])).

case("nl/0 writes once",
     writing(traced(end_line, A, Ports), Codes),
     yields(A-Codes-Ports, [end_line-"\n"-['Call'-end_line, 'Call'-nl, 'Done'-nl, 'Done'-end_line]])).

case("at_end_of_line in a condition",
     reading("a", traced(at_line_end(_), A, Ports)),
     yields(A-Ports, [at_line_end(no)-['Call'-at_line_end(_), 'Call'-at_end_of_line,
                                       'Fail'-at_end_of_line, 'Done'-at_line_end(no)]])).

case("under debug without spypoints no inline built-in stops",
     traced_in(3, same_or_not(a, b, _), A, Ports),
     yields(A-Ports, [same_or_not(a, b, different)-[]])).

% (The address changes from run to run: the goal compares with it itself.)
case("store_atom/2 and fetch_atom/2",
     (heap_alloc(8, Address), traced(atom_round_trip(Address, foo, _), A, Ports), heap_free(8, Address),
      A = atom_round_trip(Address, foo, foo),
      Ports = ['Call'-atom_round_trip(Address, foo, X1), 'Call'-store_atom(Address, foo),
               'Done'-store_atom(Address, foo), 'Call'-fetch_atom(Address, X2),
               'Done'-fetch_atom(Address, foo), 'Done'-atom_round_trip(Address, foo, foo)],
      var(X1), var(X2)),
     true).

% (Whether assign/2's box ends in Exit or Done is the system's assign/2.)
case("assign/2 and a memory load",
     (heap_alloc(8, Address), traced(word_round_trip(Address, 77, _), A, Ports), heap_free(8, Address),
      A = word_round_trip(Address, 77, 77),
      Ports = ['Call'-word_round_trip(Address, 77, X1), 'Call'-assign(integer_at(Address), 77),
               _-assign(integer_at(Address), 77), 'Call'-(X2 is integer_at(Address)),
               'Done'-(77 is integer_at(Address)), 'Done'-word_round_trip(Address, 77, 77)],
      var(X1), var(X2)),
     true).

case("a fail command at a built-in in a condition takes the else branch",
     (assertz(answer('Call', (a == a), fail(-1))), traced(same_or_not(a, a, _), A, Ports)),
     yields(A-Ports, [same_or_not(a, a, different)-
                      ['Call'-same_or_not(a, a, _), 'Call'-(a == a), 'Fail'-(a == a),
                       'Done'-same_or_not(a, a, different)]])).

case("a retry command at a built-in's port runs it again",
     (assertz(answer('Fail', (a == b), retry(-1))), traced(same_or_not(a, b, _), A, Ports)),
     yields(A-Ports, [same_or_not(a, b, different)-
                      ['Call'-same_or_not(a, b, _), 'Call'-(a == b), 'Fail'-(a == b), 'Call'-(a == b),
                       'Fail'-(a == b), 'Done'-same_or_not(a, b, different)]])).

case("a built-in whose own definition is instrumented runs it once, unboxed",
     (find_procedure_ref(var, 1, system, V), instrument_procedure(3, 1, V),
      traced(unbound(_), A, Ports), instrument_procedure(1, 1, V)),
     yields(A-Ports, [unbound(_)-['Call'-unbound(_), 'Call'-var(_), 'Done'-var(_),
                                 'Done'-unbound(_)]])).
% Not the debugger's: undebugged, an address expression the machine leaves
% to Prolog (a compound in a register) is evaluated there and fetch_atom/2
% resumes with the atom.
case("fetch_atom/2 with its address expression left to Prolog",
     (heap_alloc(8, Address), store_atom(Address, foo), P = Address + 0,
      on_exception(E, fetch_atom_of(P, X), true), heap_free(8, Address)),
     yields(X-E, [foo-_])).

% A fail command at a port of a non-branching built-in whose goal succeeds
% fails the built-in: the clause fails as when the built-in's own test
% fails, so the procedure's next clause answers.
case("a fail command at the Call of a type test fails its clause",
     (assertz(answer('Call', atom(a), fail(-1))), traced(atom_or_other(a, _), A, Ports)),
     yields(A-Ports, [atom_or_other(a, other)-
                      ['Call'-atom_or_other(a, _), 'Call'-atom(a), 'Fail'-atom(a),
                       'Done'-atom_or_other(a, other)]])).

case("a fail command at the exit of a type test fails its clause",
     (assertz(answer('Done', atom(a), fail(-1))), traced(atom_or_other(a, _), A, Ports)),
     yields(A-Ports, [atom_or_other(a, other)-
                      ['Call'-atom_or_other(a, _), 'Call'-atom(a), 'Done'-atom(a), 'Fail'-atom(a),
                       'Done'-atom_or_other(a, other)]])).

case("a fail command at the exit of == fails its clause",
     (assertz(answer('Done', (b == b), fail(-1))), traced(same_or_other(b, b, _), A, Ports)),
     yields(A-Ports, [same_or_other(b, b, other)-
                      ['Call'-same_or_other(b, b, _), 'Call'-(b == b), 'Done'-(b == b),
                       'Fail'-(b == b), 'Done'-same_or_other(b, b, other)]])).

case("a fail command at the Call of is/2 fails its clause",
     (assertz(answer('Call', (_ is 1 + 2), fail(-1))), traced(sum_or_none(1, 2, _), A, Ports)),
     yields(A-Ports, [sum_or_none(1, 2, none)-
                      ['Call'-sum_or_none(1, 2, _), 'Call'-(_ is 1 + 2), 'Fail'-(_ is 1 + 2),
                       'Done'-sum_or_none(1, 2, none)]])).

case("a fail command at the exit of is/2 fails its clause",
     (assertz(answer('Done', (3 is 1 + 2), fail(-1))), traced(sum_or_none(1, 2, _), A, Ports)),
     yields(A-Ports, [sum_or_none(1, 2, none)-
                      ['Call'-sum_or_none(1, 2, _), 'Call'-(_ is 1 + 2), 'Done'-(3 is 1 + 2),
                       'Fail'-(_ is 1 + 2), 'Done'-sum_or_none(1, 2, none)]])).

case("a fail command at the exit of functor/3 fails its clause",
     (assertz(answer('Done', functor(f(x), f, 1), fail(-1))), traced(arity_or_none(f(x), _), A, Ports)),
     yields(A-Ports, [arity_or_none(f(x), none)-
                      ['Call'-arity_or_none(f(x), _), 'Call'-functor(f(x), _, _),
                       'Done'-functor(f(x), f, 1), 'Fail'-functor(f(x), _, _),
                       'Done'-arity_or_none(f(x), none)]])).

case("a fail command at the Call of < fails its clause and the caller's else runs",
     (assertz(answer('Call', (1 < 2), fail(-1))), traced(below_or_not(1, 2, _), A, Ports)),
     yields(A-Ports, [below_or_not(1, 2, no)-
                      ['Call'-below_or_not(1, 2, _), 'Call'-below(1, 2), 'Call'-(1 < 2),
                       'Fail'-(1 < 2), 'Fail'-below(1, 2), 'Done'-below_or_not(1, 2, no)]])).

case("a fail command at the exit of < fails its clause and the caller's else runs",
     (assertz(answer('Call', (1 < 2), creep)), assertz(answer(_, (1 < 2), fail(-1))),
      traced(below_or_not(1, 2, _), A, [C1, C2, C3, _-G, F, F2, D])),
     yields(A-[C1, C2, C3, G, F, F2, D],
            [below_or_not(1, 2, no)-
             ['Call'-below_or_not(1, 2, _), 'Call'-below(1, 2), 'Call'-(1 < 2), 1 < 2,
              'Fail'-(1 < 2), 'Fail'-below(1, 2), 'Done'-below_or_not(1, 2, no)]])).

case("put/1 failed at its Call writes nothing; failed at its exit it has written",
     (writing(traced(written_or_not(0'x, _), A1, _), Codes1),
      assertz(answer('Call', put(0'x), fail(-1))),
      writing(traced(written_or_not(0'x, _), A2, _), Codes2),
      assertz(answer('Call', put(0'x), creep)), assertz(answer(_, put(0'x), fail(-1))),
      writing(traced(written_or_not(0'x, _), A3, _), Codes3)),
     yields([A1-Codes1, A2-Codes2, A3-Codes3],
            [[written_or_not(0'x, written)-"x", written_or_not(0'x, not)-"",
              written_or_not(0'x, not)-"x"]])).

case("get0/1 failed at its exit has read its character",
     reading("ab", (assertz(answer('Done', get0(_), fail(-1))), traced(read_or_not(_), A, Ports),
                    get0(Next))),
     yields(A-Next-Ports, [read_or_not(none)-0'b-
                           ['Call'-read_or_not(_), 'Call'-get0(_), 'Done'-get0(0'a), 'Fail'-get0(_),
                            'Done'-read_or_not(none)]])).

case("a retry command at the exit of is/2 runs it again and its clause succeeds",
     (assertz(answer('Done', (3 is 1 + 2), retry(-1))), traced(sum_or_none(1, 2, _), A, Ports)),
     yields(A-Ports, [sum_or_none(1, 2, 3)-
                      ['Call'-sum_or_none(1, 2, _), 'Call'-(_ is 1 + 2), 'Done'-(3 is 1 + 2),
                       'Call'-(_ is 1 + 2), 'Done'-(3 is 1 + 2), 'Exit'-sum_or_none(1, 2, 3)]])).

case("a retry command at the exit of a type test runs it again and its clause succeeds",
     (assertz(answer('Done', atom(a), retry(-1))), traced(atom_or_other(a, _), A, Ports)),
     yields(A-Ports, [atom_or_other(a, atom)-
                      ['Call'-atom_or_other(a, _), 'Call'-atom(a), 'Done'-atom(a), 'Call'-atom(a),
                       'Done'-atom(a), 'Exit'-atom_or_other(a, atom)]])).

case("a retry command at the Fail port a fail command led to runs the built-in again",
     (assertz(answer('Done', atom(a), fail(-1))), assertz(answer('Fail', atom(a), retry(-1))),
      traced(atom_or_other(a, _), A, Ports)),
     yields(A-Ports, [atom_or_other(a, atom)-
                      ['Call'-atom_or_other(a, _), 'Call'-atom(a), 'Done'-atom(a), 'Fail'-atom(a),
                       'Call'-atom(a), 'Done'-atom(a), 'Exit'-atom_or_other(a, atom)]])).

% Commands naming the built-in's caller leave the built-in's hook frame
% behind with the built-in's box.
case("a retry command for the caller at a built-in's exit runs the caller again",
     (assertz(answer('Done', (3 is 1 + 2), parent(retry))), traced(sum_or_none(1, 2, _), A, Ports)),
     yields(A-Ports, [sum_or_none(1, 2, 3)-
                      ['Call'-sum_or_none(1, 2, _), 'Call'-(_ is 1 + 2), 'Done'-(3 is 1 + 2),
                       'Call'-sum_or_none(1, 2, _), 'Call'-(_ is 1 + 2), 'Done'-(3 is 1 + 2),
                       'Exit'-sum_or_none(1, 2, 3)]])).

case("a fail command for the caller at a built-in's exit fails the caller",
     (assertz(answer('Done', atom(a), parent(fail))), traced(atom_or_other(a, _), A, Ports)),
     yields(A-Ports, [fails-['Call'-atom_or_other(a, _), 'Call'-atom(a), 'Done'-atom(a),
                             'Fail'-atom_or_other(a, _)]])).

% (The address changes from run to run: the goals compare with it themselves.)
case("a fail command at the Call of a store leaves memory alone and fails its clause",
     (heap_alloc(8, Address), assign(integer_at(Address), 5),
      assertz(answer('Call', assign(integer_at(Address), 77), fail(-1))),
      traced(word_round_trip(Address, 77, _), A, _), Now is integer_at(Address), heap_free(8, Address)),
     yields(A-Now, [fails-5])).

case("a fail command at the exit of fetch_atom/2 fails its clause",
     (heap_alloc(8, Address), assertz(answer('Done', fetch_atom(Address, foo), fail(-1))),
      traced(atom_round_trip(Address, foo, _), A, Ports), heap_free(8, Address),
      Ports = [_, _, _, _, _-fetch_atom(Address, foo), 'Fail'-fetch_atom(Address, X),
               'Fail'-atom_round_trip(Address, foo, _)],
      var(X)),
     yields(A, [fails])).
