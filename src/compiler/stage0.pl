% The stage-0 file compiler: compiles every clause of a source file and
% writes the item stream of the compilation unit, one record a line, for
% the C++ replay. Directives other than module/2 are skipped; term and
% grammar-rule expansion is the compatibility layer's. The output depends
% only on the source and the instruction table.

% compile_file(+Source, +Module, +Output): Output is the item stream.
% Fails, after a message for each clause that could not be compiled.
compile_file(Source, Module, Output) :-
    read_source_terms(Source, Terms),
    compile_terms(Terms, Module, Units, ok, Status),
    open(Output, write, Stream),
    write_units(Units, Module, Stream),
    close(Stream),
    Status == ok.

compile_terms([], _, [], S, S).
compile_terms([(:- _)|Ts], M, Us, S0, S) :-
    !,
    compile_terms(Ts, M, Us, S0, S).
compile_terms([T|Ts], M, Us, S0, S) :-
    expand_source_term(T, Clause),
    compile_one(Clause, M, Us, Us1, S0, S1),
    compile_terms(Ts, M, Us1, S1, S).

compile_one(Clause, M, [unit(Name, Arity, Size, Records)|Us], Us, S, S) :-
    clause_head(Clause, Head),
    on_exception(E, compile(Clause, M, Items), (report_error(Clause, E), fail)),
    assemble_clause(Items, Records, Size),
    functor(Head, Name, Arity),
    !.
compile_one(Clause, _, Us, Us, _, failed) :-
    format(user_error, "! clause not compiled: ~q~n", [Clause]).

report_error(_, E) :-
    format(user_error, "! ~q~n", [E]).

clause_head((H :- _), H) :-
    !.
clause_head(H, H).

write_units([], _, _).
write_units([unit(Name, Arity, Size, Records)|Us], M, S) :-
    writeq(S, clause(Name, Arity, M, Size)),
    write(S, '.'),
    nl(S),
    write_records(Records, S),
    write_units(Us, M, S).

write_records([], _).
write_records([R|Rs], S) :-
    write(S, '    '),
    writeq(S, R),
    write(S, '.'),
    nl(S),
    write_records(Rs, S).
