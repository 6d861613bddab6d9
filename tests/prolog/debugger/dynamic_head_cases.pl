% Goal table: the Head port of a dynamic procedure under trace gives the
% number of the clause entered and of the clause the call tries next
% (none for the last), counting the clauses visible to the call: those
% erased after the call started still count for it, those asserted after
% it do not. The chain of p/2 holds clauses with an unbound first argument
% and first-argument indexes of the others; an index selects one clause,
% several or none for a key. Fixture: dynamic_head_program.pl.

case("a procedure of one clause",
     heads([p(a, 1)], p(_, _), A, H),
     yields(A-H, [[p(a, 1)]-[1-none]])).

case("clauses without an index: first, middle and last",
     heads([p(_, 1), p(_, 2), p(_, 3)], p(x, Y), A, H),
     yields(A-H, [[p(x, 1), p(x, 2), p(x, 3)]-[1-2, 2-3, 3-none]])).

case("an unbound key walks an index's clauses",
     heads([p(a, 1), p(b, 2), p(c, 3)], p(_, _), A, H),
     yields(A-H, [[p(a, 1), p(b, 2), p(c, 3)]-[1-2, 2-3, 3-none]])).

case("a key the index holds for one clause",
     heads([p(a, 1), p(b, 2), p(c, 3)], p(b, _), A, H),
     yields(A-H, [[p(b, 2)]-[2-none]])).

case("a key the index holds for several clauses",
     heads([p(a, 1), p(b, 2), p(a, 3), p(c, 4), p(a, 5)], p(a, _), A, H),
     yields(A-H, [[p(a, 1), p(a, 3), p(a, 5)]-[1-3, 3-5, 5-none]])).

case("a key the index does not hold: no clause, no Head port",
     heads([p(a, 1), p(b, 2)], p(z, _), A, H),
     yields(A-H, [[]-[]])).

case("list keys: the index's list cells",
     heads([p([x], 1), p(a, 2), p([y], 3), p([], 4)], p([_], _), A, H),
     yields(A-H, [[p([x], 1), p([y], 3)]-[1-3, 3-none]])).

case("a float key: a boxed key entry",
     heads([p(1.5, 1), p(2.5, 2), p(1.5, 3)], p(1.5, _), A, H),
     yields(A-H, [[p(1.5, 1), p(1.5, 3)]-[1-3, 3-none]])).

case("an integer key",
     heads([p(7, 1), p(8, 2), p(7, 3)], p(7, _), A, H),
     yields(A-H, [[p(7, 1), p(7, 3)]-[1-3, 3-none]])).

% The chain: index {1}, clause 2, index {3, 4}.
case("indexes and unindexed clauses in one chain, a key with clauses in both indexes",
     heads([p(a, 1), p(_, 2), p(a, 3), p(b, 4)], p(a, _), A, H),
     yields(A-H, [[p(a, 1), p(a, 2), p(a, 3)]-[1-2, 2-3, 3-none]])).

case("an index that selects nothing is passed over for the next clause",
     heads([p(a, 1), p(_, 2), p(a, 3), p(b, 4)], p(b, _), A, H),
     yields(A-H, [[p(b, 2), p(b, 4)]-[2-4, 4-none]])).

% Found again on backtracking: the retried call's own key decides.
case("on backtracking, an index that selects nothing is passed over",
     heads([p(_, 1), p(_, 2), p(a, 3), p(_, 4), p(a, 5)], p(b, _), A, H),
     yields(A-H, [[p(b, 1), p(b, 2), p(b, 4)]-[1-2, 2-4, 4-none]])).

case("the unindexed clause is the last one a key reaches",
     heads([p(a, 1), p(_, 2), p(a, 3), p(b, 4)], p(c, _), A, H),
     yields(A-H, [[p(c, 2)]-[2-none]])).

case("a clause erased after the call started is still counted and tried",
     heads([p(_, 1), p(_, 2), p(_, 3)], (p(x, Y), (Y =:= 1 -> retract(p(_, 3)) ; true)), A, H),
     yields(A-H, [[(p(x, 1), (1 =:= 1 -> retract(p(_, 3)) ; true)),
                   (p(x, 2), (2 =:= 1 -> retract(p(_, 3)) ; true)),
                   (p(x, 3), (3 =:= 1 -> retract(p(_, 3)) ; true))]-[1-2, 2-3, 3-none]])).

case("a clause of an index erased after the call started is still counted",
     heads([p(a, 1), p(a, 2), p(a, 3)], (p(a, Y), (Y =:= 1 -> retract(p(a, 2)) ; true)), A, H),
     yields(A-H, [[(p(a, 1), (1 =:= 1 -> retract(p(a, 2)) ; true)),
                   (p(a, 2), (2 =:= 1 -> retract(p(a, 2)) ; true)),
                   (p(a, 3), (3 =:= 1 -> retract(p(a, 2)) ; true))]-[1-2, 2-3, 3-none]])).

case("a clause asserted after the call started is neither tried nor counted",
     heads([p(_, 1), p(_, 2)], (p(x, Y), (Y =:= 1 -> assertz(p(_, 9)) ; true)), A, H),
     yields(A-H, [[(p(x, 1), (1 =:= 1 -> assertz(p(_, 9)) ; true)),
                   (p(x, 2), (2 =:= 1 -> assertz(p(_, 9)) ; true))]-[1-2, 2-none]])).

case("a clause erased before the call is not counted",
     heads([p(_, 1), p(_, 2), p(_, 3)], (retract(p(_, 2)), p(x, _)), A, H),
     yields(A-H, [[(retract(p(_, 2)), p(x, 1)), (retract(p(_, 2)), p(x, 3))]-[1-2, 2-none]])).

% The outer call (its generation sees p(a, 1)) keeps p(a, 1) in the index
% while the inner call, after the erasure, passes over it to p(a, 2).
case("an index's first clause for a key erased before an inner call",
     heads([p(_, 0), p(a, 1), p(a, 2)], (p(_, 0), retract(p(a, 1)), p(a, Y)), A, H),
     yields(A-H, [[(p(_, 0), retract(p(a, 1)), p(a, 0)),
                   (p(_, 0), retract(p(a, 1)), p(a, 2))]-[1-2, 1-2, 2-none, 2-3, 3-none]])).
