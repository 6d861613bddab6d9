% style_checks.pl: style_check/1, no_style_check/1 and the three checks
% the loader runs on consulted clauses: singleton variables, discontiguous
% clauses and procedures redefined by another file.
%
% The switches are the words single_var, discontiguous and multiple of the
% system-variable record (1 on, 0 off). The records of the checks are in
% advice_data: is_discontiguous(Pred, File) (the warning was given),
% multi_style_checking_off(Old, New, yes or no) (a standing answer for
% redefinitions of file Old's procedures by file New) and
% dont_load_procedure(Pred, File) (the file's clauses for Pred are
% skipped).
%
% Relies on loader_state.pl, source_files.pl, load_context.pl
% (warn_at_position/1), pseudo_words.pl, must_be_one_of/4,
% proc_has_clauses/1, current_module/2, ask/2 and abort/0.

style_check(Which) :-
    set_style(Which, 1, style_check(Which)).

no_style_check(Which) :-
    set_style(Which, 0, no_style_check(Which)).

set_style(Which, Value, Goal) :-
    must_be_one_of(Which, [all, single_var, (discontiguous), multiple], 1, Goal),
    set_style_words(Which, Value).

set_style_words(all, Value) :-
    !,
    set_pseudo_word(single_var, Value),
    set_pseudo_word((discontiguous), Value),
    set_pseudo_word(multiple, Value).
set_style_words(Which, Value) :-
    set_pseudo_word(Which, Value).

style_on(Which) :-
    pseudo_word(Which, V),
    V =:= 1.

% singleton_check(+Singletons, +Name, +Arity): warns of the variables that
% occur once in a clause (Singletons a list of Name = Var).
singleton_check(Singletons, Name, Arity) :-
    (   Singletons \== [],
        style_on(single_var)
    ->  clause_run(_, ClauseNo),
        singleton_names(Singletons, Names),
        joined_names(Names, Text),
        warn_at_position(singleton_variables(ClauseNo, Name, Arity, Text))
    ;   true
    ).

singleton_names([], []).
singleton_names([N = _|Ns], [N|Names]) :-
    singleton_names(Ns, Names).

% joined_names(+Names, -Chars): the names joined by ", ".
joined_names([], []).
joined_names([N], Cs) :-
    !,
    atom_chars(N, Cs).
joined_names([N|Ns], Cs) :-
    atom_chars(N, C0),
    joined_names(Ns, Rest),
    chars_then(C0, [44, 32|Rest], Cs).

chars_then([], L, L).
chars_then([C|Cs], L, [C|Rs]) :-
    chars_then(Cs, L, Rs).

% discontiguous_check(+Name, +Arity, +Module, +Pred, +FileIndex): a clause
% for Pred came after clauses of another procedure of the file.
discontiguous_check(Name, Arity, Module, Pred, FileIndex) :-
    (   style_on(discontiguous),
        proc_has_clauses(Pred),
        \+ advice_data:is_discontiguous(Pred, FileIndex)
    ->  assertz(advice_data:is_discontiguous(Pred, FileIndex)),
        (   loader_data:loadcode_flags(_, _, _, LoadModule, _)
        ->  true
        ;   LoadModule = Module
        ),
        (   LoadModule == Module
        ->  Spec = Name/Arity
        ;   Spec = Module:Name/Arity
        ),
        warn_at_position(clauses_not_together(Spec))
    ;   true
    ).

% multiple_definition_check(+Module, +Name, +Arity, +Pred, +NewIndex):
% Pred, which has clauses from another file, may take clauses from file
% NewIndex; fails when they are to be skipped.
multiple_definition_check(Module, Name, Arity, Pred, NewIndex) :-
    procedure_file_number(Pred, OldIndex),
    multiple_definition_case(Module, Name, Arity, Pred, OldIndex, NewIndex).

multiple_definition_case(_, _, _, _, _, _) :-
    \+ style_on(multiple),
    !.
multiple_definition_case(_, _, _, _, Old, New) :-
    advice_data:multi_style_checking_off(Old, New, yes),
    !.
multiple_definition_case(_, _, _, Pred, Old, New) :-
    advice_data:multi_style_checking_off(Old, New, no),
    !,
    dont_load(Pred, New),
    fail.
multiple_definition_case(_, _, _, _, Old, New) :-
    (   Old =:= 0
    ;   Old =:= New
    ),
    !.
multiple_definition_case(Module, _, _, _, Old, New) :-
    (   file_of_index(Old, F)
    ;   file_of_index(New, F)
    ),
    current_module(Module, F),
    !.
multiple_definition_case(_, Name, Arity, Pred, Old, New) :-
    (   file_of_index(Old, OldFile)
    ->  true
    ;   OldFile = '(unknown)'
    ),
    new_definition_file(New, NewFile),
    ask(procedure_redefined(Name, Arity, OldFile, NewFile), Answer),
    redefinition_answer(Answer, Pred, Old, New).

% new_definition_file(+New, -File): the file of index New; clauses of no
% source file (a VOF file compiled without one gives index 0) come from the
% file being loaded.
new_definition_file(New, File) :-
    file_of_index(New, File),
    !.
new_definition_file(_, File) :-
    loading_file(File, [_|_]),
    !.
new_definition_file(_, '(unknown)').

redefinition_answer(yes, Pred, _, New) :-
    others_skip(Pred, New).
redefinition_answer(proceed, Pred, Old, New) :-
    assertz(advice_data:multi_style_checking_off(Old, New, yes)),
    others_skip(Pred, New).
redefinition_answer(no, Pred, _, New) :-
    dont_load(Pred, New),
    fail.
redefinition_answer(suppress, Pred, Old, New) :-
    assertz(advice_data:multi_style_checking_off(Old, New, no)),
    dont_load(Pred, New),
    fail.
redefinition_answer(abort, _, _, _) :-
    abort.

dont_load(Pred, Index) :-
    (   advice_data:dont_load_procedure(Pred, Index)
    ->  true
    ;   assertz(advice_data:dont_load_procedure(Pred, Index))
    ).

% others_skip(+Pred, +New): every other file still being loaded that gave
% Pred clauses skips its further clauses for it.
others_skip(Pred, New) :-
    loader_data:already_loading(_, _, _, Pred, Index),
    Index =\= New,
    dont_load(Pred, Index),
    fail.
others_skip(_, _).
