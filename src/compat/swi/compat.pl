% The stage-0 compatibility layer: what the clause compiler expects of the
% system it runs on, given on SWI-Prolog. Nothing outside src/compat/ knows
% which Prolog runs the compiler.
%
% It defines raise_exception/1, development/0, warn_at_position/1 and the
% module system's resolution of a called procedure, and loads the
% instruction facts that the build generates from the instruction table.

:- dynamic compiler_warning/1.

% Source files and item streams are UTF-8 text whatever the locale: an atom
% with characters above 127 reaches the item stream as the bytes the
% system's own reader makes of the same source.
:- set_prolog_flag(encoding, utf8).

% raise_exception(+Error): raises Error as it stands.
raise_exception(Error) :-
    throw(Error).

% on_exception(?Pattern, :Goal, :Handler): runs Goal; an exception that
% unifies with Pattern runs Handler.
on_exception(Pattern, Goal, Handler) :-
    catch(Goal, Pattern, Handler).

% development: the compiler runs as in the development system.
development.

% warn_at_position(+Message): prints a compiler warning on standard error
% and remembers it (the tests read the remembered warnings).
warn_at_position(Message) :-
    assertz(compiler_warning(Message)),
    format(user_error, "* compiler warning: ~q~n", [Message]).

% resolve_called_predicate(+Name, +Arity, +Module, -Operand): the procedure
% (a list written as a goal calls the system's list constructor '.'/2)
% that a call of Name/Arity in Module reaches. At stage 0 the meta-call is
% in debugger and the system's control procedures are in system; a call
% from another module reaches the procedure of that module when the file
% being compiled defines it, else the system's procedure of that name when
% the system has one (the visible/3 facts of the system's item streams, see
% stage0_main), else the calling module's own.
resolve_called_predicate('[|]', 2, Module, Operand) :-
    !,
    resolve_called_predicate('.', 2, Module, Operand).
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

% meta_template(+Name, +Arity, +Module, -Template): the meta-predicate
% declaration of Module's Name/Arity, from the system's own table of the
% declarations its image starts with (linked_meta/2 in the kernel's
% linked_module_facts.pl, read once).
:- dynamic linked_meta_fact/2.

meta_template(Name, Arity, Module, Template) :-
    functor(Template, Name, Arity),
    linked_meta_fact(Template, Module),
    !.

load_linked_meta_facts(File) :-
    read_fact_file(File, Terms),
    forall(member(linked_meta(T, M), Terms), assertz(linked_meta_fact(T, M))).

% The meta-call and the debugger's mode setters live in the debugger module.
debugger_procedure(call, 1).
debugger_procedure('$Vantrel: call', 1).
debugger_procedure(set_debug_mode, 2).
debugger_procedure(debugger_mode, 1).
debugger_procedure(install_debugger_hooks, 0).
debugger_procedure(debug_instrument, 2).

:- dynamic visible/3.
:- dynamic unit_procedure/2.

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

% list_functor(?Name): the name of the list constructor ('[|]' here).
list_functor('[|]').

% load_instruction_facts(+File): loads the generated opcode/2 and register
% family facts.
load_instruction_facts(File) :-
    load_files(File, [silent(true)]).

% read_fact_file(+File, -Terms): the terms of a file of facts that the
% build writes or reads as data, read with SWI-Prolog's own operators
% (source files are read by read_source_terms/2 of operators.pl).
read_fact_file(File, Terms) :-
    setup_call_cleanup(open(File, read, Stream),
                       read_terms(Stream, Terms),
                       close(Stream)).

read_terms(Stream, Terms) :-
    read_term(Stream, Term, []),
    (   Term == end_of_file
    ->  Terms = []
    ;   Terms = [Term|Rest],
        read_terms(Stream, Rest)
    ).

% expand_source_term(+Term, -Clause): term and grammar-rule expansion.
% A grammar rule expands here into a list that holds a non_terminal/1
% declaration besides the clause: the clause is taken.
expand_source_term(Term, Clause) :-
    expand_term(Term, Expanded),
    (   is_list(Expanded)
    ->  member(Clause, Expanded),
        Clause \= (:- _),
        !
    ;   Clause = Expanded
    ).

% stage0_main: the command line of the stage-0 compiler:
%   swipl load.pl -- Instructions Source Module Output [Visible...]
% Each Visible file holds visible(Name, Arity, Module) facts: the
% procedures of the system (and of a test's own system files) that calls
% from other modules reach.
stage0_main :-
    command_words(Argv),
    (   Argv = [Instructions, Source, Module, Output|Visible]
    ->  load_instruction_facts(Instructions),
        forall(member(V, Visible), load_visible_facts(V)),
        note_unit_procedures(Source),
        (   compile_file(Source, Module, Output)
        ->  halt(0)
        ;   halt(1)
        )
    ;   format(user_error, "usage: stage0 INSTRUCTIONS SOURCE MODULE OUTPUT [VISIBLE]~n", []),
        halt(2)
    ).

% load_visible_facts(+File): adds the visible/3 facts of File to those of
% the files before it (consulting each file would keep only the last one's).
load_visible_facts(File) :-
    read_fact_file(File, Terms),
    forall(member(T, Terms), assertz(T)).

% command_words(-Words): the words after "--" on the command line.
command_words(Words) :-
    current_prolog_flag(argv, Argv),
    (   append(_, ['--'|Words0], Argv)
    ->  Words = Words0
    ;   Words = Argv
    ).

% note_unit_procedures(+Source): unit_procedure/2 for every procedure the
% file's clauses define.
note_unit_procedures(Source) :-
    read_source_terms(Source, Terms),
    forall(( member(T, Terms),
             T \= (:- _),
             expand_source_term(T, C),
             ( C = (H :- _) -> true ; H = C ),
             callable(H),
             functor(H, Name0, Arity),
             procedure_name(Name0, Arity, Name),
             \+ unit_procedure(Name, Arity) ),
           assertz(unit_procedure(Name, Arity))).

% stage0_visible_main: the procedures that item streams define, as
% visible/3 facts for stage0_main:
%   swipl load.pl -- Output Items...
stage0_visible_main :-
    command_words(Argv),
    (   Argv = [Output|Items]
    ->  findall(visible(N, A, M),
                ( member(I, Items), item_file_clause(I, N, A, M) ),
                Facts0),
        sort(Facts0, Facts),
        setup_call_cleanup(open(Output, write, S),
                           forall(member(F, Facts), format(S, "~q.~n", [F])),
                           close(S)),
        halt(0)
    ;   format(user_error, "usage: stage0_visible OUTPUT ITEMS...~n", []),
        halt(2)
    ).

item_file_clause(File, N, A, M) :-
    setup_call_cleanup(open(File, read, S),
                       read_terms(S, Terms),
                       close(S)),
    (   member(clause(N, A, M, _), Terms)
    ;   member(dynamic(N, A, M), Terms)
    ).

% The system's meta-predicate declarations, for meta_template/4.
:- prolog_load_context(directory, Dir),
   atom_concat(Dir, '/../../kernel/linked_module_facts.pl', File),
   load_linked_meta_facts(File).
