% Source files read as the system reads them: SWI-Prolog's reader, but with
% the system's operator table in place of SWI-Prolog's. The table is the
% kernel's own (the initial_prefixop/4 and initial_infixop/5 rows of
% kernel/operator_table.pl, read once): `mod` binds tighter than `*`,
% operators such as `rem`, `\=` or prefix `\` that the system lacks are
% not operators, and `let` and `:=` are (stage 0 compiles the development
% system).
%
% Each source file is read in the module source_syntax, whose operators
% are reset to the system's table before the file's first term; an op/3
% directive of the file then changes them for the rest of that file only.
%
% Relies on SWI-Prolog's module-local operators and read_term/3's module
% option.

:- dynamic system_operator/3.

% read_source_terms(+File, -Terms): the terms of a source file in order,
% read with the system's operators and the op/3 directives met so far in
% the file.
read_source_terms(File, Terms) :-
    use_system_operators(source_syntax),
    setup_call_cleanup(open(File, read, Stream),
                       read_source_stream(Stream, source_syntax, Terms),
                       close(Stream)).

read_source_stream(Stream, Module, Terms) :-
    read_term(Stream, Term0, [module(Module), double_quotes(codes)]),
    bar_as_disjunction(Term0, Term),
    (   Term == end_of_file
    ->  Terms = []
    ;   obey_operator_directive(Term, Module),
        Terms = [Term|Rest],
        read_source_stream(Stream, Module, Rest)
    ).

% bar_as_disjunction(+Term0, -Term): the system reads an infix bar as
% ';' (at priority 1100); SWI-Prolog reads it as '|'/2. Every '|'/2 of
% Term0 becomes ';'/2 (a '|'/2 written in functional notation too, which
% SWI-Prolog's reader does not tell apart).
bar_as_disjunction(T0, T) :-
    compound(T0),
    !,
    compound_name_arguments(T0, Name0, Args0),
    (   Name0 == '|',
        Args0 = [_, _]
    ->  Name = (;)
    ;   Name = Name0
    ),
    maplist(bar_as_disjunction, Args0, Args),
    compound_name_arguments(T, Name, Args).
bar_as_disjunction(T, T).

% obey_operator_directive(+Term, +Module): a directive op(P, T, Names),
% alone or in a conjunction of directives, changes Module's operators as
% the system's op/3 would. A directive with bad arguments changes nothing
% and is reported; reading goes on, as consulting goes on after a failed
% directive.
obey_operator_directive((:- Goals), Module) :-
    !,
    forall(directive_goal(Goals, op(P, T, Names)),
           source_op(P, T, Names, Module)).
obey_operator_directive(_, _).

directive_goal(G, _) :-
    var(G),
    !,
    fail.
directive_goal((A, B), G) :-
    !,
    (   directive_goal(A, G)
    ;   directive_goal(B, G)
    ).
directive_goal(G, G).

source_op(P, T, Names, Module) :-
    (   operator_names(Names, List),
        catch(forall(member(N, List), op(P, T, Module:N)), _, fail)
    ->  true
    ;   format(user_error, "* operator directive not obeyed: ~q~n", [op(P, T, Names)])
    ).

operator_names(Names, [Names]) :-
    atom(Names),
    !.
operator_names(Names, Names) :-
    is_list(Names),
    forall(member(N, Names), atom(N)).

% use_system_operators(+Module): Module's operators become exactly the
% system's table: every operator visible in Module that the table does not
% hold is removed, and every row of the table is (re)defined. SWI-Prolog
% keeps ',' to itself; the system gives it the same definition. The infix
% bar stays (1100, xfy), as the system's reader takes it for ';'.
use_system_operators(Module) :-
    load_system_operators,
    forall(( current_op(P, T, Module:N),
             \+ system_operator(P, T, N),
             \+ N == (','),
             \+ N == ('|') ),
           op(0, T, Module:N)),
    forall(( system_operator(P, T, N),
             \+ N == (',') ),
           op(P, T, Module:N)).

load_system_operators :-
    system_operator(_, _, _),
    !.
load_system_operators :-
    system_operator_table(File),
    setup_call_cleanup(open(File, read, Stream),
                       read_terms(Stream, Terms),
                       close(Stream)),
    forall(( member(Row, Terms),
             table_row(Row, P, T, N) ),
           assertz(system_operator(P, T, N))).

% table_row(+Term, -Priority, -Type, -Name): an operator of a row of the
% kernel's initial table; a row that holds only in the development system
% holds here.
table_row((Row :- _), P, T, N) :-
    !,
    table_row(Row, P, T, N).
table_row(initial_prefixop(prefixop, N, P, Arg), P, T, N) :-
    prefix_type(P, Arg, T).
table_row(initial_infixop(infixop, N, L, P, R), P, T, N) :-
    infix_type(L, P, R, T).

prefix_type(P, Arg, fx) :-
    Arg =:= P - 1.
prefix_type(P, P, fy).

infix_type(L, P, R, xfx) :-
    L =:= P - 1,
    R =:= P - 1.
infix_type(L, P, P, xfy) :-
    L =:= P - 1.
infix_type(P, P, R, yfx) :-
    R =:= P - 1.

:- dynamic system_operator_table/1.

:- prolog_load_context(directory, Dir),
   atom_concat(Dir, '/../../kernel/operator_table.pl', File),
   assertz(system_operator_table(File)).
