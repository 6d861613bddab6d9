% The stage-0 compatibility layer: what the clause compiler expects of the
% system it runs on, given on SWI-Prolog. Nothing outside src/compat/ knows
% which Prolog runs the compiler.
%
% It defines raise_exception/1, development/0, warn_at_position/1 and the
% module system's resolution of a called procedure, and loads the
% instruction facts that the build generates from the instruction table.

:- dynamic compiler_warning/1.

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
% that a call of Name/Arity in Module reaches. At stage 0 every procedure
% the compiler names is looked up in the module that compiles it, except
% the system's control procedures.
resolve_called_predicate(Name, Arity, _, predicate(Name, Arity, debugger)) :-
    debugger_procedure(Name, Arity),
    !.
resolve_called_predicate(Name, Arity, _, predicate(Name, Arity, system)) :-
    system_procedure(Name, Arity),
    !.
resolve_called_predicate(Name, Arity, Module, predicate(Name, Arity, Module)).

% The meta-call lives in the debugger module.
debugger_procedure(call, 1).
debugger_procedure('$Vantrel: call', 1).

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

% read_source_terms(+File, -Terms): the terms of a source file in order.
read_source_terms(File, Terms) :-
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
expand_source_term(Term, Clause) :-
    expand_term(Term, Clause).

% stage0_main: the command line of the stage-0 compiler:
%   swipl load.pl -- Instructions Source Module Output
stage0_main :-
    current_prolog_flag(argv, Argv),
    (   append(_, [Instructions, Source, Module, Output], Argv)
    ->  load_instruction_facts(Instructions),
        (   compile_file(Source, Module, Output)
        ->  halt(0)
        ;   halt(1)
        )
    ;   format(user_error, "usage: stage0 INSTRUCTIONS SOURCE MODULE OUTPUT~n", []),
        halt(2)
    ).
