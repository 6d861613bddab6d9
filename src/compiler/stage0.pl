% The stage-0 file compiler: compiles every clause of a source file and
% writes the item stream of the compilation unit, one record a line, for
% the C++ replay. Term and grammar-rule expansion is the compatibility
% layer's. The output depends only on the source and the instruction table.
%
% Directives: module(M, _) compiles the clauses after it into module M;
% extern(Head) makes the C-entry stub of Head (a procedure named "_"
% followed by Head's name, callable from C); dynamic(Specs) declares
% dynamic procedures (Specs: Name/Arity, or several joined by ',' or in a
% list) that get no clauses from the file; a procedure declared dynamic
% that has clauses in the file is compiled as a static one at stage 0.
% Every other directive is skipped. Stub declarations are compiled into their stubs instead of
% being stored as facts: foreign_stub(Name/Arity, Module, Export, Modes)
% gives Module:Name/Arity calling the engine export Export, and
% c_entry_stub(EntryName/Arity, Modes) the C-entry stub EntryName of the
% procedure named EntryName without its leading "_".

% compile_file(+Source, +Module, +Output): Output is the item stream.
% Fails, after a message for each clause that could not be compiled.
compile_file(Source, Module, Output) :-
    read_source_terms(Source, Terms),
    defined_procedures(Terms, Module, Defined),
    compile_terms(Terms, Module, Defined, Units, ok, Status),
    open(Output, write, Stream),
    write_units(Units, Stream),
    close(Stream),
    Status == ok.

compile_terms([], _, _, [], S, S).
compile_terms([(:- module(M, _))|Ts], _, D, Us, S0, S) :-
    atom(M),
    !,
    compile_terms(Ts, M, D, Us, S0, S).
compile_terms([(:- extern(Head))|Ts], M, D, Us, S0, S) :-
    !,
    compile_stub(c_entry_stub_items(Head, M, extern(Head)), M, Us, Us1, S0, S1),
    compile_terms(Ts, M, D, Us1, S1, S).
compile_terms([(:- dynamic(Specs))|Ts], M, D, Us, S0, S) :-
    !,
    dynamic_units(Specs, M, D, Us, Us1, S0, S1),
    compile_terms(Ts, M, D, Us1, S1, S).
compile_terms([(:- _)|Ts], M, D, Us, S0, S) :-
    !,
    compile_terms(Ts, M, D, Us, S0, S).
compile_terms([foreign_stub(Name/Arity, StubModule, Export, Modes)|Ts], M, D, Us, S0, S) :-
    !,
    compile_stub(foreign_stub_declared(Name, Arity, Export, Modes), StubModule, Us, Us1, S0, S1),
    compile_terms(Ts, M, D, Us1, S1, S).
compile_terms([c_entry_stub(Entry/Arity, Modes)|Ts], M, D, Us, S0, S) :-
    !,
    compile_stub(c_entry_stub_declared(Entry, Arity, Modes, M), M, Us, Us1, S0, S1),
    compile_terms(Ts, M, D, Us1, S1, S).
compile_terms([T|Ts], M, D, Us, S0, S) :-
    expand_source_term(T, Clause),
    compile_one(Clause, M, Us, Us1, S0, S1),
    compile_terms(Ts, M, D, Us1, S1, S).

compile_one(Clause, M, [unit(Name, Arity, M, Size, Records)|Us], Us, S, S) :-
    clause_head(Clause, Head),
    on_exception(E, compile(Clause, M, Items), (report_error(Clause, E), fail)),
    assemble_clause(Items, Records, Size),
    functor(Head, Name0, Arity),
    procedure_name(Name0, Arity, Name),
    !.
compile_one(Clause, _, Us, Us, _, failed) :-
    format(user_error, "! clause not compiled: ~q~n", [Clause]).

% procedure_name(+Name0, +Arity, -Name): a clause whose head is a list
% cell defines the list constructor '.'/2 whatever the reader calls it.
procedure_name(Name0, 2, '.') :-
    list_functor(Name0),
    !.
procedure_name(Name, _, Name).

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
    name_concat('_', Body, Name).
stub(c_entry_stub_declared(Entry, Arity, Modes, M), Entry, Arity, [flags(512)], Items) :-
    name(Entry, [0'_|BodyText]),
    name(Body, BodyText),
    length(Modes, Arity),
    Head =.. [Body|Modes],
    c_entry_items(Head, M, c_entry_stub(Entry/Arity, Modes), Items).
stub(foreign_stub_declared(Name, Arity, Export, Modes), Name, Arity, [], Items) :-
    length(Modes, Arity),
    Call =.. [Export|Modes],
    foreign_stub_items(primitive, Call, Items).

% defined_procedures(+Terms, +Module, -Defined): Module:Name/Arity for
% each procedure the file's clauses define.
defined_procedures([], _, []).
defined_procedures([(:- module(M, _))|Ts], _, D) :-
    atom(M),
    !,
    defined_procedures(Ts, M, D).
defined_procedures([(:- _)|Ts], M, D) :-
    !,
    defined_procedures(Ts, M, D).
defined_procedures([T|Ts], M, [M:Name/Arity|D]) :-
    expand_source_term(T, Clause),
    clause_head(Clause, Head),
    callable(Head),
    functor(Head, Name0, Arity),
    procedure_name(Name0, Arity, Name),
    !,
    defined_procedures(Ts, M, D).
defined_procedures([_|Ts], M, D) :-
    defined_procedures(Ts, M, D).

% dynamic_units(+Specs, +Module, +Defined, -Units, ?Rest, +S0, -S): the
% declarations of the dynamic procedures that have no clauses in the file
% (clauses given in the file are compiled as static clauses at stage 0).
dynamic_units(Specs, _, _, Us, Us, _, failed) :-
    var(Specs),
    !,
    format(user_error, "! dynamic declaration not compiled: ~q~n", [Specs]).
dynamic_units([], _, _, Us, Us, S, S) :-
    !.
dynamic_units([Spec|Specs], M, D, Us0, Us, S0, S) :-
    !,
    dynamic_units(Spec, M, D, Us0, Us1, S0, S1),
    dynamic_units(Specs, M, D, Us1, Us, S1, S).
dynamic_units((Spec, Specs), M, D, Us0, Us, S0, S) :-
    !,
    dynamic_units(Spec, M, D, Us0, Us1, S0, S1),
    dynamic_units(Specs, M, D, Us1, Us, S1, S).
dynamic_units(Name/Arity, M, D, Us, Us, S, S) :-
    in_list(M:Name/Arity, D),
    !.
dynamic_units(Name/Arity, M, _, [dynamic(Name, Arity, M)|Us], Us, S, S) :-
    atom(Name),
    integer(Arity),
    Arity >= 0,
    !.
dynamic_units(Spec, _, _, Us, Us, _, failed) :-
    format(user_error, "! dynamic declaration not compiled: ~q~n", [Spec]).

report_error(_, E) :-
    format(user_error, "! ~q~n", [E]).

clause_head((H :- _), H) :-
    !.
clause_head(H, H).

write_units([], _).
write_units([dynamic(Name, Arity, M)|Us], S) :-
    !,
    write_item(S, dynamic(Name, Arity, M)),
    write(S, '.'),
    nl(S),
    write_units(Us, S).
write_units([unit(Name, Arity, M, Size, Records)|Us], S) :-
    write_item(S, clause(Name, Arity, M, Size)),
    write(S, '.'),
    nl(S),
    write_records(Records, S),
    write_units(Us, S).

write_records([], _).
write_records([R|Rs], S) :-
    write(S, '    '),
    write_item(S, R),
    write(S, '.'),
    nl(S),
    write_records(Rs, S).

% write_item(+Stream, +Record): Name(Arg,...) with each argument written on
% its own, so an atom that is an operator (dynamic, :-) is written bare:
% writers differ in whether they bracket such an atom as an operand, and
% the item stream must not depend on the writer of the Prolog that runs
% the compiler.
write_item(S, R) :-
    compound(R),
    !,
    R =.. [Name|Args],
    writeq(S, Name),
    write(S, '('),
    write_item_args(Args, S),
    write(S, ')').
write_item(S, R) :-
    writeq(S, R).

write_item_args([A], S) :-
    !,
    write_item_arg(S, A).
write_item_args([A|As], S) :-
    write_item_arg(S, A),
    write(S, ','),
    write_item_args(As, S).

% A float with 17 significant digits, which reads back as the same double
% and reads the same on every host (writers differ in their float forms).
write_item_arg(S, A) :-
    float(A),
    !,
    format(S, "~16e", [A]).
% The atom '[]' as the empty list's text: a host whose empty list is not
% that atom quotes it, the item stream reads both alike.
write_item_arg(S, A) :-
    A == '[]',
    !,
    write(S, '[]').
write_item_arg(S, A) :-
    writeq(S, A).
