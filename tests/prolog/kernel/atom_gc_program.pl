% Programs that make atoms and drop them, for the atom collector's table
% (atom_gc_cases.pl).

% churn(+N): makes N atoms agc_0, agc_1, ... from their codes (name/2) and drops
% each at once (the negation undoes everything the making bound).
churn(N) :-
    churn(0, N).

churn(I, N) :-
    I >= N,
    !.
churn(I, N) :-
    \+ made_and_dropped(I),
    I1 is I + 1,
    churn(I1, N).

made_and_dropped(I) :-
    number_codes(I, Ds),
    name(_, [0'a, 0'g, 0'c, 0'_|Ds]),
    fail.

% atoms_in_use(-N) and collections(-Runs, -Freed): the figures the cases
% compare.
atoms_in_use(N) :-
    statistics(atoms, [N, _, _]).

collections(Runs, Freed) :-
    statistics(atom_garbage_collection, [Runs, Freed, _]).

% held_in_term(-T): T holds a new atom inside a structure and a list; the
% atom's word is on the global stack only.
held_in_term(f(g, [x, A])) :-
    name(A, "agc_held_in_term").

% raise_new_atom: raises ball(A) for a new atom A, which nothing else
% holds.
raise_new_atom :-
    name(A, "agc_held_by_ball"),
    raise_exception(ball(A)).

% named_by_code(-A): an atom that only this clause's code names.
named_by_code(agc_named_by_code).

% consulted_atom_codes(-Cs): the codes of the atom that only the clause of a
% consulted file names, read back after collections that drop other atoms.
% (The load runs inside a double negation, so that the terms it read leave
% the global stack.)
consulted_atom_codes(Cs) :-
    \+ \+ consult('atom_gc_fixtures/consulted.pl'),
    garbage_collect_atoms,
    churn(300),
    garbage_collect_atoms,
    agc_consulted(A),
    name(A, Cs).

:- dynamic agc_dynamic/1.

% killed_clause_atom_codes(-Cs): a running call of agc_dynamic/1 retracts
% the clause that names a new atom, so that the clause waits in its
% procedure's kill group, and collects while the call still runs; the call
% then reaches the retracted clause and reads its atom back.
killed_clause_atom_codes(Cs) :-
    retractall(agc_dynamic(_)),
    assertz(agc_dynamic(first)),
    \+ \+ ( name(A, "agc_held_by_killed_clause"), assertz(agc_dynamic(A)) ),
    agc_dynamic(X),
    (   X == first
    ->  retract_second,
        garbage_collect_atoms,
        churn(300),
        garbage_collect_atoms,
        fail
    ;   name(X, Cs)
    ),
    !.

retract_second :-
    agc_dynamic(Y),
    Y \== first,
    !,
    retract(agc_dynamic(Y)).
