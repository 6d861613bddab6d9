% The compatibility layer of the file compiler (src/compiler/stage0.pl)
% on the system itself: the twin of src/compat/swi/ for the self-rebuild.
% The clause compiler is the image's own (module system); this layer links
% the few of its procedures that the file compiler calls to `user`, where
% the file compiler runs, and answers the questions the file compiler and
% the image's compiler ask of the Prolog they run on exactly as the
% stage-0 layer does, so that the same source compiled by `vrwin` gives the
% same item streams as on the host. What the system already has and shows
% to `user` (raise_exception/1, on_exception/3) is used as it stands.
%
% Loaded into `user` by load.pl; the command line comes from
% unix(argv(L)) and the exit status is halt/1's (docs/self_rebuild.md).

:- dynamic visible/3.
:- dynamic unit_procedure/2.

% resolve_called_predicate(+Name, +Arity, +Module, -Operand): stage-0
% module resolution (the same rules as the stage-0 layer): the meta-call
% is in debugger, the system's control procedures are in system, a call
% from another module reaches the file's own procedure, else the
% system's procedure of that name (visible/3), else the calling module's.
resolve_called_predicate(Name, Arity, _, predicate(Name, Arity, debugger)) :-
    debugger_procedure(Name, Arity),
    !.
resolve_called_predicate(Name, Arity, _, predicate(Name, Arity, system)) :-
    system_procedure(Name, Arity),
    !.
resolve_called_predicate(Name, Arity, Module, predicate(Name, Arity, Defining)) :-
    Module \== system,
    \+ unit_procedure(Name, Arity),
    visible(Name, Arity, Defining),
    !.
resolve_called_predicate(Name, Arity, Module, predicate(Name, Arity, Module)).

debugger_procedure(call, 1).
debugger_procedure('$Vantrel: call', 1).
debugger_procedure(set_debug_mode, 2).
debugger_procedure(debugger_mode, 1).
debugger_procedure(install_debugger_hooks, 0).
debugger_procedure(debug_instrument, 2).

system_procedure('$Vantrel: error_code', 1).
system_procedure('$Vantrel: look_for_handler', 0).
system_procedure(arg, 3).
system_procedure(functor, 3).
system_procedure(ground, 1).
system_procedure(hash_term, 2).
system_procedure(get0, 1).
system_procedure(peek_char, 1).
system_procedure(put, 1).
system_procedure(nl, 0).
system_procedure(skip_line, 0).
system_procedure('$Vantrel: compare', 2).
system_procedure(=.., 2).

% The image's clause compiler and the helpers of it that the file compiler
% calls. They lie in the system's module, which `user` does not see.
compile(Clause, Module, Items) :-
    system:compile(Clause, Module, Items).

assemble_clause(Items, Records, Size) :-
    system:assemble_clause(Items, Records, Size).

c_entry_items(Head, Module, Goal, Items) :-
    system:c_entry_items(Head, Module, Goal, Items).

foreign_stub_items(Spec, Head, Items) :-
    system:foreign_stub_items(Spec, Head, Items).

name_concat(A, B, C) :-
    system:name_concat(A, B, C).

in_list(X, List) :-
    system:in_list(X, List).

% list_functor(?Name): the system's list constructor.
list_functor('.').

% load_instruction_facts(+File): the generated opcode/2 and register family
% facts. The image's compiler and assembler use the image's own table, so
% the file must hold that table (the same fingerprint); another table is
% an error, which ends the run.
load_instruction_facts(File) :-
    read_source_terms(File, Terms),
    member(instruction_table_fingerprint(F), Terms),
    system:instruction_table_fingerprint(F),
    !.
load_instruction_facts(File) :-
    raise_exception(domain_error(load_instruction_facts(File), 1, 'the image\'s instruction table',
                                 File, 0)).

% read_source_terms(+File, -Terms): the terms of a source file in order. A
% syntax error is raised (and ends the run with status 1), so no clause is
% left out of an item stream unnoticed.
read_source_terms(File, Terms) :-
    open(File, read, Stream),
    on_exception(E, read_terms(Stream, Terms), (close(Stream), raise_exception(E))),
    close(Stream).

read_terms(Stream, Terms) :-
    read_term(Stream, Term, [syntax_errors(error)]),
    (   Term == end_of_file
    ->  Terms = []
    ;   Terms = [Term|Rest],
        read_terms(Stream, Rest)
    ).

% expand_source_term(+Term, -Clause): term and grammar-rule expansion; of
% a list of clauses the first that is no directive is taken.
expand_source_term(Term, Clause) :-
    expand_term(Term, Expanded),
    (   Expanded = [_|_]
    ->  member(Clause, Expanded),
        \+ Clause = (:- _),
        !
    ;   Clause = Expanded
    ).

% self_rebuild_main: the command line after the system's options ("+z"
% ends them):
%   compile INSTRUCTIONS SOURCE MODULE OUTPUT [VISIBLE...]
%   visible OUTPUT ITEMS...
% Exit status 0 when the output is written, 1 when a clause could not be
% compiled, 2 for a command line it does not know.
% An error ends the run with status 1 after its message, so that a build
% never waits at a listener.
self_rebuild_main :-
    unix(argv(Words)),
    on_exception(E, self_rebuild_command(Words), (print_message(error, E), halt(1))),
    !,
    halt(0).
self_rebuild_main :-
    halt(1).

self_rebuild_command([compile, Instructions, Source, Module, Output|Visible]) :-
    !,
    load_instruction_facts(Instructions),
    load_visible_files(Visible),
    note_unit_procedures(Source),
    assertz(compiler_data:called_predicate_resolver(user:resolve_called_predicate)),
    compile_file(Source, Module, Output).
self_rebuild_command([visible, Output|Items]) :-
    !,
    write_visible_facts(Items, Output).
self_rebuild_command(Words) :-
    format(user_error,
           "usage: compile INSTRUCTIONS SOURCE MODULE OUTPUT [VISIBLE...]~n       visible OUTPUT ITEMS...~nnot understood: ~q~n",
           [Words]),
    halt(2).

% load_visible_files(+Files): the visible/3 facts of every file, added in
% order.
load_visible_files([]).
load_visible_files([File|Files]) :-
    read_source_terms(File, Terms),
    assert_visible_facts(Terms),
    load_visible_files(Files).

assert_visible_facts([]).
assert_visible_facts([T|Ts]) :-
    assertz(T),
    assert_visible_facts(Ts).

% note_unit_procedures(+Source): unit_procedure/2 for every procedure the
% file's clauses define.
note_unit_procedures(Source) :-
    read_source_terms(Source, Terms),
    note_procedures(Terms).

note_procedures([]).
note_procedures([T|Ts]) :-
    (   \+ T = (:- _),
        expand_source_term(T, C),
        clause_head(C, H),
        callable(H),
        functor(H, Name0, Arity),
        procedure_name(Name0, Arity, Name),
        \+ unit_procedure(Name, Arity)
    ->  assertz(unit_procedure(Name, Arity))
    ;   true
    ),
    note_procedures(Ts).

% write_visible_facts(+Items, +Output): the procedures the item streams
% define, sorted, as visible/3 facts.
write_visible_facts(Items, Output) :-
    findall(visible(N, A, M), (member(I, Items), item_file_clause(I, N, A, M)), Facts0),
    sort(Facts0, Facts),
    open(Output, write, S),
    write_facts(Facts, S),
    close(S).

write_facts([], _).
write_facts([F|Fs], S) :-
    writeq(S, F),
    write(S, '.'),
    nl(S),
    write_facts(Fs, S).

item_file_clause(File, N, A, M) :-
    read_source_terms(File, Terms),
    (   member(clause(N, A, M, _), Terms)
    ;   member(dynamic(N, A, M), Terms)
    ).
