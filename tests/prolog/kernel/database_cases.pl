% Goal table: the clause and record database under the logical update
% view. Each case works on procedures of its own and cleans them up.

% raised_naming(+Goal, +Ref, -E): E is the exception Goal raises, with the
% atom ref in place of the database reference Ref. (Every reference is
% written alike when outcomes are compared, and a reference made by the
% goal cannot appear in an expected term, so the rows compare it here.)
raised_naming(Goal, Ref, E) :-
    on_exception(E0, (call(Goal), fail), true),
    ref_named(E0, Ref, E).

ref_named(T, Ref, ref) :-
    T == Ref,
    !.
ref_named(T, _, T) :-
    \+ compound(T),
    !.
ref_named(T, Ref, N) :-
    T =.. [F|As],
    refs_named(As, Ref, Ns),
    N =.. [F|Ns].

refs_named([], _, []).
refs_named([A|As], Ref, [N|Ns]) :-
    ref_named(A, Ref, N),
    refs_named(As, Ref, Ns).

case("assert then call", (assert(db_a(1)), assertz(db_a(2)), asserta(db_a(0)), findall(X, db_a(X), L), retractall(db_a(_))),
     yields(L, [[0, 1, 2]])).
case("retract in a running loop: the running call still sees the clause",
     (   retractall(db_luv(_)),
         assert(db_luv(1)), assert(db_luv(2)),
         findall(X, (db_luv(X), (X == 1 -> retract(db_luv(2)) ; true)), L1),
         findall(Y, db_luv(Y), L2),
         retractall(db_luv(_))
     ),
     yields(L1-L2, [[1, 2]-[1]])).
case("assert after a call began: the running call does not see it",
     (   retractall(db_grow(_)),
         assert(db_grow(1)), assert(db_grow(2)),
         findall(X, (db_grow(X), assertz(db_grow(3))), L1),
         findall(Y, db_grow(Y), L2),
         retractall(db_grow(_))
     ),
     yields(L1-L2, [[1, 2]-[1, 2, 3, 3]])).
case("a retracted clause stays visible to the running call only",
     (assert(db_foo), findall(x, (db_foo, retract(db_foo), \+ db_foo), L)),
     yields(L, [[x]])).
case("retract is nondeterministic",
     (   assert(db_r(1)), assert(db_r(2)), assert(db_r(3)),
         findall(X, retract(db_r(X)), L), findall(Y, db_r(Y), R)
     ),
     yields(L-R, [[1, 2, 3]-[]])).
case("retract of a clause with a body",
     (   assert((db_b(X0) :- X0 > 1)), retract((db_b(Z) :- B)), \+ clause(db_b(_), _)
     ),
     yields(B, [Z > 1])).
case("clause enumerates a dynamic procedure",
     (   assert((db_c(1) :- true)), assert((db_c(2) :- db_c(1))),
         findall(H-B, clause(db_c(H), B), L), retractall(db_c(_))
     ),
     yields(L, [[1-true, 2-db_c(1)]])).
case("clause of an undefined procedure fails", clause(db_never_defined(_), _), fails).
case("retractall of an undefined procedure succeeds", retractall(db_undefined_too(_)), true).
case("retract of an undefined procedure fails", retract(db_undefined_three(_)), fails).
case("asserta of a number", asserta(1), raises(type_error(asserta(1), 1, callable, 1))).
case("assert of an unbound clause", assert(C), raises(instantiation_error(assert(C), 1))).
case("assert with an unbound module", assert(M:db_m), raises(instantiation_error(assert(M:db_m), 1))).
case("assert with a module that is not an atom",
     assert(3:db_m), raises(type_error(assert(3:db_m), 1, atom, 3))).
case("assert of a compiled procedure with clauses",
     assert((system:slow_append(_, _, _) :- true)),
     raises(permission_error(assert((system:slow_append(_, _, _) :- true)), change, compiled, slow_append/3, 0))).
case("assert of a compiled procedure of user names it with its module",
     assert(kernel_colour(blue)),
     raises(permission_error(assert(kernel_colour(blue)), change, compiled, user:kernel_colour/1, 0))).
case("assert/2 gives a reference of the clause",
     (assert(db_ref(1), R), clause(H, B, R), erase(R)), yields(H-B, [db_ref(1)-true])).
case("assert/2 with a bound reference that does not unify",
     assert(db_ref2(1), foo), raises(range_error(assert(db_ref2(1), foo), 2, db_reference, foo))).
case("clause/3 enumerates references",
     (assert(db_cr(a)), assert(db_cr(b)), findall(X, (clause(db_cr(X), true, R), instance(R, _)), L), retractall(db_cr(_))),
     yields(L, [[a, b]])).
case("erase twice",
     (assert(db_e(1), R), erase(R), raised_naming(erase(R), R, E)),
     yields(E, [existence_error(erase(ref), 1, 'clause or record', ref, 0)])).
case("erase of a number", erase(3), raises(type_error(erase(3), 1, db_reference, 3))).
case("erase of an unbound reference", erase(R), raises(instantiation_error(erase(R), 1))).
case("instance of a clause", (assert((db_i(X) :- X = 1), R), instance(R, T), erase(R)), yields(T, [(db_i(A) :- A = 1)])).
case("instance of an erased clause",
     (assert(db_i2, R), erase(R), raised_naming(instance(R, _), R, E)),
     yields(E, [existence_error(instance(ref, _), 1, 'clause or record', ref, 0)])).
case("records at the front and the back",
     (   recordz(db_k, b, R2), recorda(db_k, a, R1), recordz(db_k, c, R3),
         findall(T, recorded(db_k, T, _), L), erase(R1), erase(R2), erase(R3)
     ),
     yields(L, [[a, b, c]])).
case("records keep the key's functor only",
     (recorda(db_k(x, y), v, R), findall(K-T, recorded(db_k(_, _), T, _), L), erase(R)),
     yields(L, [[_-v]])).
case("recorded with a bound reference",
     (recorda(db_kr, val, R), recorded(K, T, R), erase(R)), yields(K-T, [db_kr-val])).
case("erase of a record", (recorda(db_ke, v, R), erase(R), findall(T, recorded(db_ke, T, _), L)), yields(L, [[]])).
case("instance of a record", (recordz(db_ki, f(X), R), instance(R, T), erase(R)), yields(T, [f(_)])).
case("recorded with an unbound key and reference",
     recorded(K, T, R), raises(instantiation_error(recorded(K, T, R), 1))).
case("recorded with a key that is not callable",
     recorded(3, T, R), raises(type_error(recorded(3, T, R), 1, callable, 3))).
case("recorded with a reference that is not one",
     recorded(k, T, foo), raises(type_error(recorded(k, T, foo), 3, db_reference, foo))).
case("recorded of an erased record",
     (recorda(db_kx, v, R), erase(R), raised_naming(recorded(_, _, R), R, E)),
     yields(E, [existence_error(recorded(_, _, ref), 3, 'clause or record', ref, 0)])).
case("recorda with an unbound key", recorda(K, t, R), raises(instantiation_error(recorda(K, t, R), 1))).
case("recordz with an unbound key", recordz(K, t, R), raises(instantiation_error(recordz(K, t, R), 1))).
case("current_key names the keys in use",
     (recorda(db_ck(1), a, R1), recorda(db_ck(2), b, R2), findall(N-K, current_key(N, K), L), erase(R1), erase(R2),
      member(db_ck-Key, L)),
     yields(Key, [db_ck(_)])).
case("abolish removes a dynamic procedure",
     (assert(db_ab(1)), abolish(db_ab/1), \+ clause(db_ab(_), _)), true).
case("abolish with an arity above 255",
     abolish(foo/300), raises(domain_error(abolish(foo/300), 1, between(0, 255), 300, 0))).
case("abolish/2 reports the arity as argument 2",
     abolish(foo, 300), raises(domain_error(abolish(foo, 300), 2, between(0, 255), 300, 0))).
case("abolish of an unbound spec", abolish(S), raises(instantiation_error(abolish(S), 1))).
case("abolish of a bad spec", abolish(foo), raises(domain_error(abolish(foo), 1, predicate_specification, foo, 0))).
case("abolish of a list of specs", (assert(db_l1), assert(db_l2(x)), abolish([db_l1/0, db_l2/1])), true).
case("abolish of a name that is not an atom", abolish(3/1), raises(type_error(abolish(3/1), 1, atom, 3))).
case("copy_term makes fresh variables",
     (copy_term(f(X, Y, X), C), C = f(A, B, D)), yields(C, [f(A, B, A)])).
case("copy_term of a ground term", copy_term(g(1, [a]), C), yields(C, [g(1, [a])])).
% A cyclic term has no copy: the copying built-in refuses it with its own
% goal and argument, the cyclic argument left unbound in the error term
% (an error term must be stored to be raised). Nothing is stored.
case("copy_term of a cyclic term",
     (X = f(X), copy_term(X, C)), raises(representation_error(copy_term(_, C), 1, 'cyclic term'))).
case("copy_term of a term holding a cyclic list",
     (X = [a|X], copy_term(g(b, X), C)), raises(representation_error(copy_term(_, C), 1, 'cyclic term'))).
case("assert of a cyclic clause",
     (X = f(X), assert(db_cy(X))), raises(representation_error(assert(_), 1, 'cyclic term'))).
case("asserta/2 of a cyclic clause keeps the reference argument",
     (X = g(1, X), asserta(db_cy(X), R)), raises(representation_error(asserta(_, R), 1, 'cyclic term'))).
case("a refused cyclic clause leaves the procedure without clauses",
     (   X = f(X),
         on_exception(_, assertz(db_cy2(X)), true),
         findall(Y, db_cy2(Y), L)
     ),
     yields(L, [[]])).
case("an assert and retract loop runs in bounded memory",
     (   assert(db_counter(0)),
         repeat,
           retract(db_counter(N)), N1 is N + 1, assert(db_counter(N1)),
           N1 >= 20000,
         !,
         retract(db_counter(Final))
     ),
     yields(Final, [20000])).

% copies_kept(+N, -Copies): N copies of db_big/1's clause, all kept, so
% the heap fills while a copy is being made and the collector runs in
% the middle of the copy.
copies_kept(0, []) :-
    !.
copies_kept(N, [C|Cs]) :-
    db_big(C),
    N1 is N - 1,
    copies_kept(N1, Cs).

case("copying a large clause goes on after a collection in the middle of the copy",
     (length(L, 50000), assertz(db_big(L)), copies_kept(60, Cs), retractall(db_big(_)),
      Cs = [First|_], length(First, N)),
     yields(N, [50000])).

% db_fill(+Name, +From, +To): facts Name(I) for I in From..To, added at
% the end.
db_fill(Name, I, N) :-
    (   I > N
    ->  true
    ;   G =.. [Name, I],
        assertz(G),
        I1 is I + 1,
        db_fill(Name, I1, N)
    ).

% db_drain(+Name, +Count): Count retracts of Name(_), each the first fact
% left.
db_drain(_, 0) :-
    !.
db_drain(Name, K) :-
    G =.. [Name, _],
    retract(G),
    !,
    K1 is K - 1,
    db_drain(Name, K1).

% While a call of the procedure waits on its choice point, clauses that
% died before it began are freed by the reclamation that retracts set off,
% and the call still answers with exactly the clauses alive when it
% began, also those retracted while it runs.
case("a waiting call keeps its clauses while those dead before it are freed",
     (   retractall(db_wait(_)),
         db_fill(db_wait, 1, 3000),
         db_drain(db_wait, 1000),
         findall(X,
                 (   db_wait(X),
                     (   X =:= 1001
                     ->  db_drain(db_wait, 1500),
                         db_fill(db_wait, 3001, 3600)
                     ;   true
                     )
                 ),
                 Seen),
         length(Seen, Count),
         Seen = [FirstSeen|_],
         db_last(Seen, LastSeen),
         findall(Y, db_wait(Y), Left),
         length(Left, LeftCount),
         Left = [FirstLeft|_],
         retractall(db_wait(_))
     ),
     yields(Count-FirstSeen-LastSeen-LeftCount-FirstLeft,
            [2000-1001-3000-1100-2501])).
case("keyed retracts from the front, the back and the middle under a waiting call",
     (   retractall(db_keyed(_)),
         db_fill(db_keyed, 1, 2000),
         findall(X,
                 (   db_keyed(X),
                     (   X =:= 1
                     ->  db_retract_keys(2, 600, 1),
                         db_retract_keys(2000, 1401, -1),
                         db_retract_keys(601, 1399, 2)
                     ;   true
                     )
                 ),
                 Seen),
         length(Seen, Count),
         findall(Y, db_keyed(Y), Left),
         length(Left, LeftCount),
         db_sum(Left, 0, Sum),
         retractall(db_keyed(_))
     ),
     yields(Count-LeftCount-Sum, [2000-401-400401])).

% db_retract_keys(+From, +To, +Step): retract(db_keyed(K)) for K from
% From to To by Step.
db_retract_keys(K, To, Step) :-
    (   (Step > 0 -> K > To ; K < To)
    ->  true
    ;   retract(db_keyed(K)),
        K1 is K + Step,
        db_retract_keys(K1, To, Step)
    ).

db_sum([], S, S).
db_sum([X|Xs], S0, S) :-
    S1 is S0 + X,
    db_sum(Xs, S1, S).

db_last([X], X) :-
    !.
db_last([_|Xs], X) :-
    db_last(Xs, X).
