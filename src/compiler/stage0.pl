% The stage-0 file compiler: compiles every clause of a source file and
% writes the item stream of the compilation unit, one record a line, for
% the C++ replay. Term and grammar-rule expansion is the compatibility
% layer's. The output depends only on the source and the instruction table.
%
% Directives: module(M, _) compiles the clauses after it into module M;
% extern(Head) makes the C-entry stub of Head (a procedure named "_"
% followed by Head's name, callable from C); every other directive is
% skipped. Stub declarations are compiled into their stubs instead of
% being stored as facts: foreign_stub(Name/Arity, Module, Export, Modes)
% gives Module:Name/Arity calling the engine export Export, and
% c_entry_stub(EntryName/Arity, Modes) the C-entry stub EntryName of the
% procedure named EntryName without its leading "_".

% compile_file(+Source, +Module, +Output): Output is the item stream.
% Fails, after a message for each clause that could not be compiled.
compile_file(Source, Module, Output) :-
    read_source_terms(Source, Terms),
    compile_terms(Terms, Module, Units, ok, Status),
    open(Output, write, Stream),
    write_units(Units, Stream),
    close(Stream),
    Status == ok.

compile_terms([], _, [], S, S).
compile_terms([(:- module(M, _))|Ts], _, Us, S0, S) :-
    atom(M),
    !,
    compile_terms(Ts, M, Us, S0, S).
compile_terms([(:- extern(Head))|Ts], M, Us, S0, S) :-
    !,
    compile_stub(c_entry_stub_items(Head, M, extern(Head)), M, Us, Us1, S0, S1),
    compile_terms(Ts, M, Us1, S1, S).
compile_terms([(:- _)|Ts], M, Us, S0, S) :-
    !,
    compile_terms(Ts, M, Us, S0, S).
compile_terms([foreign_stub(Name/Arity, StubModule, Export, Modes)|Ts], M, Us, S0, S) :-
    !,
    compile_stub(foreign_stub_declared(Name, Arity, Export, Modes), StubModule, Us, Us1, S0, S1),
    compile_terms(Ts, M, Us1, S1, S).
compile_terms([c_entry_stub(Entry/Arity, Modes)|Ts], M, Us, S0, S) :-
    !,
    compile_stub(c_entry_stub_declared(Entry, Arity, Modes, M), M, Us, Us1, S0, S1),
    compile_terms(Ts, M, Us1, S1, S).
compile_terms([T|Ts], M, Us, S0, S) :-
    expand_source_term(T, Clause),
    compile_one(Clause, M, Us, Us1, S0, S1),
    compile_terms(Ts, M, Us1, S1, S).

compile_one(Clause, M, [unit(Name, Arity, M, Size, Records)|Us], Us, S, S) :-
    clause_head(Clause, Head),
    on_exception(E, compile(Clause, M, Items), (report_error(Clause, E), fail)),
    assemble_clause(Items, Records, Size),
    functor(Head, Name, Arity),
    !.
compile_one(Clause, _, Us, Us, _, failed) :-
    format(user_error, "! clause not compiled: ~q~n", [Clause]).

% compile_stub(+Stub, +Module, -Units, ?Rest, +S0, -S): Stub gives the
% stub's procedure, its extra flag records and its items.
compile_stub(Stub, M, [unit(Name, Arity, M, Size, Records)|Us], Us, S, S) :-
    stub(Stub, Name, Arity, Flags, Items),
    assemble_clause(Items, Records0, Size),
    append(Flags, Records0, Records),
    !.
compile_stub(Stub, _, Us, Us, _, failed) :-
    format(user_error, "! stub not compiled: ~q~n", [Stub]).

stub(c_entry_stub_items(Head, M, Goal), Name, Arity, [flags(512)], Items) :-
    c_entry_items(Head, M, Goal, Items),
    functor(Head, Body, Arity),
    atom_concat('_', Body, Name).
stub(c_entry_stub_declared(Entry, Arity, Modes, M), Entry, Arity, [flags(512)], Items) :-
    atom_concat('_', Body, Entry),
    length(Modes, Arity),
    Head =.. [Body|Modes],
    c_entry_items(Head, M, c_entry_stub(Entry/Arity, Modes), Items).
stub(foreign_stub_declared(Name, Arity, Export, Modes), Name, Arity, [], Items) :-
    length(Modes, Arity),
    Call =.. [Export|Modes],
    foreign_stub_items(primitive, Call, Items).

report_error(_, E) :-
    format(user_error, "! ~q~n", [E]).

clause_head((H :- _), H) :-
    !.
clause_head(H, H).

write_units([], _).
write_units([unit(Name, Arity, M, Size, Records)|Us], S) :-
    writeq(S, clause(Name, Arity, M, Size)),
    write(S, '.'),
    nl(S),
    write_records(Records, S),
    write_units(Us, S).

write_records([], _).
write_records([R|Rs], S) :-
    write(S, '    '),
    writeq(S, R),
    write(S, '.'),
    nl(S),
    write_records(Rs, S).
