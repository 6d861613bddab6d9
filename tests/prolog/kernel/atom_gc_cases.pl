% The atom collector at the Prolog level: garbage_collect_atoms/0, the
% statistics/2 keys atoms and atom_garbage_collection, atoms that stay
% because something holds them, and a program that makes and drops more
% atoms than the collector's margin (10000) in bounded atom space. The
% fixtures are in atom_gc_program.pl.

case("atom_garbage_collection gives three integers",
     ( collections(R, F), statistics(atom_garbage_collection, [_, _, T]),
       integer(R), integer(F), integer(T), R >= 0, F >= 0, T >= 0 ),
     true).
case("garbage_collect_atoms/0 counts a run",
     ( collections(R0, _), garbage_collect_atoms, collections(R1, _), R1 > R0 ),
     true).
case("a second collection in a row frees nothing",
     ( garbage_collect_atoms, collections(_, F0), garbage_collect_atoms,
       collections(_, F1), D is F1 - F0 ),
     yields(D, [0])).
case("a collection after atoms were dropped frees their texts",
     ( garbage_collect_atoms, collections(_, F0), churn(500),
       garbage_collect_atoms, collections(_, F1), F1 > F0 ),
     true).
case("dropped atoms leave the table",
     ( garbage_collect_atoms, atoms_in_use(N0), churn(2000),
       garbage_collect_atoms, atoms_in_use(N1), N1 - N0 < 20 ),
     true).
case("an atom a variable holds keeps its text and its identity",
     ( name(A, "agc_held_by_variable"), garbage_collect_atoms, churn(300),
       garbage_collect_atoms, name(A, Cs), name(B, "agc_held_by_variable"),
       A == B ),
     yields(Cs, ["agc_held_by_variable"])).
case("an atom only a term on the global stack holds survives",
     ( held_in_term(T), garbage_collect_atoms, churn(300), garbage_collect_atoms,
       T = f(_, [_, A]), name(A, Cs) ),
     yields(Cs, ["agc_held_in_term"])).
case("an atom only the exception holds survives into the handler",
     on_exception(ball(A), raise_new_atom,
                  ( garbage_collect_atoms, churn(300), garbage_collect_atoms,
                    name(A, Cs) )),
     yields(Cs, ["agc_held_by_ball"])).
case("an atom of the program's code is never collected",
     ( garbage_collect_atoms, churn(300), garbage_collect_atoms,
       name(A, "agc_named_by_code"), named_by_code(B), A == B ),
     true).
case("12000 atoms made and dropped collect by themselves and stay bounded",
     ( garbage_collect_atoms, atoms_in_use(N0), collections(R0, _),
       churn(12000), atoms_in_use(N1), collections(R1, _),
       R1 > R0, N1 - N0 =< 10000 ),
     true).
case("an atom only a consulted clause names survives",
     consulted_atom_codes(Cs),
     yields(Cs, ["agc_only_in_consulted_clause"])).
case("an atom of a retracted clause a running call still reaches survives",
     killed_clause_atom_codes(Cs),
     yields(Cs, ["agc_held_by_killed_clause"])).
