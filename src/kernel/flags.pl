% flags.pl: the Prolog flags.
%
% Each flag is a word of the engine's system-variable record, or is
% computed from the engine. Word values map to flag values by table; note
% the two polarities: the engine's switches store 0 for on, the three
% style checks store 1 for on. The development-only flags (gc_incremental,
% shift_percent, profile_reclamation) exist only while development/0 holds.
%
% Relies on pseudo_words.pl, error_checks.pl, get_vrpath/2,
% startup_buffers/4, set_debug_mode/2, print_message/2, assertz/1,
% retract/1 and atom_codes/2.

% development: present in the development system (start-up asserts it,
% initial_dynamic_facts.pl); prolog_flag/3 of '$Vantrel: development'
% adds and removes it.
:- dynamic development/0.

% prolog_flag(?Flag, ?Value): the listed flags with their values, in order.
prolog_flag(F, V) :-
    nonvar(F),
    !,
    known_flag(F),
    current_flag_value(F, V).
prolog_flag(F, V) :-
    listed_flag(F),
    current_flag_value(F, V).

% prolog_flag(+Flag, ?Old, +New): Old is the current value; the flag is set
% to New.
prolog_flag(F, Old, New) :-
    Goal = prolog_flag(F, Old, New),
    must_be_flag(F, Goal),
    (   current_flag_value(F, Current),
        Old = Current,
        atomic(New),
        changed_flag(F, Current, New)
    ->  true
    ;   flag_value_error(F, Old, New, Goal)
    ).

must_be_flag(F, Goal) :-
    var(F),
    !,
    raise_exception(instantiation_error(Goal, 1)).
must_be_flag(F, _) :-
    atom(F),
    known_flag(F),
    !.
must_be_flag(F, Goal) :-
    atom(F),
    !,
    raise_exception(domain_error(Goal, 1, flag, F, 0)).
must_be_flag(F, Goal) :-
    raise_exception(type_error(Goal, 1, atom, F)).

% flag_value_error(+F, ?Old, ?New, +Goal): the setting failed. An Old that
% does not match the current value makes the call fail; otherwise New is
% at fault.
flag_value_error(F, Old, _, _) :-
    \+ (current_flag_value(F, Current), Old = Current),
    !,
    fail.
flag_value_error(_, _, New, Goal) :-
    var(New),
    !,
    raise_exception(instantiation_error(Goal, 3)).
flag_value_error(F, _, New, Goal) :-
    atomic(New),
    !,
    raise_exception(domain_error(Goal, 3, F-value, New, 0)).
flag_value_error(_, _, New, Goal) :-
    raise_exception(type_error(Goal, 3, atomic, New)).

changed_flag(_, Current, New) :-
    Current == New,
    !.
changed_flag(F, _, New) :-
    set_flag(F, New).

% listed_flag(?F): the flags prolog_flag/2 enumerates, in order.
listed_flag(system_type).
listed_flag(character_escapes).
listed_flag(debugging).
listed_flag(fileerrors).
listed_flag(syntax_errors).
listed_flag(unknown).
listed_flag(gc).
listed_flag(gc_margin).
listed_flag(gc_trace).
listed_flag(gc_incremental) :-
    development.
listed_flag(shift_percent) :-
    development.
listed_flag(profile_reclamation) :-
    development.
listed_flag(single_var).
listed_flag(discontiguous).
listed_flag(multiple).
listed_flag(add_ons).
listed_flag(runtime_directory).
listed_flag(vantrel_directory).
listed_flag(host_type).
listed_flag(version).

% known_flag(+F): a listed flag, or the hidden development switch.
known_flag('$Vantrel: development') :-
    !.
known_flag(F) :-
    listed_flag(F),
    !.

% read_only_flag(?F)
read_only_flag(system_type).
read_only_flag(add_ons).
read_only_flag(runtime_directory).
read_only_flag(vantrel_directory).
read_only_flag(host_type).
read_only_flag(version).

% flag_default(?F, ?V): the value a flag has at start-up.
flag_default(character_escapes, off).
flag_default(debugging, off).
flag_default(fileerrors, on).
flag_default(syntax_errors, dec10).
flag_default(unknown, error).
flag_default(gc, on).
flag_default(gc_margin, 1024).
flag_default(gc_trace, off).
flag_default(single_var, on).
flag_default((discontiguous), on).
flag_default(multiple, on).

% word_flag(?F, ?Word): a flag kept in one word, its values by table.
word_flag(system_type, system_type).
word_flag(character_escapes, escapes_off).
word_flag(fileerrors, file_errors).
word_flag(syntax_errors, syntax_errors).
word_flag(unknown, unknown).
word_flag(gc, gc_off).
word_flag(gc_trace, gc_quiet).
word_flag(gc_incremental, no_heap_lines).
word_flag(profile_reclamation, quiet_reclaim).
word_flag(single_var, single_var).
word_flag((discontiguous), discontiguous).
word_flag(multiple, multiple).

% flag_word_value(?F, ?WordValue, ?Value)
flag_word_value(system_type, 0, internal).
flag_word_value(system_type, 1, development).
flag_word_value(system_type, 2, runtime).
flag_word_value(character_escapes, 0, on).
flag_word_value(character_escapes, 1, off).
flag_word_value(fileerrors, 0, on).
flag_word_value(fileerrors, 1, off).
flag_word_value(syntax_errors, 0, quiet).
flag_word_value(syntax_errors, 1, dec10).
flag_word_value(syntax_errors, 2, error).
flag_word_value(syntax_errors, 3, fail).
flag_word_value(unknown, 0, fail).
flag_word_value(unknown, 1, trace).
flag_word_value(unknown, 2, error).
flag_word_value(gc, 0, on).
flag_word_value(gc, 1, off).
flag_word_value(gc_trace, 0, on).
flag_word_value(gc_trace, 1, off).
flag_word_value(gc_incremental, 0, on).
flag_word_value(gc_incremental, 1, off).
flag_word_value(profile_reclamation, 0, on).
flag_word_value(profile_reclamation, 1, off).
flag_word_value(single_var, 1, on).
flag_word_value(single_var, 0, off).
flag_word_value((discontiguous), 1, on).
flag_word_value((discontiguous), 0, off).
flag_word_value(multiple, 1, on).
flag_word_value(multiple, 0, off).

% debugging_value(?Mode, ?Value): the named debugger modes.
debugging_value(1, off).
debugging_value(2, trace).
debugging_value(3, debug).
debugging_value(8, zip).

% current_flag_value(+F, ?V): the current value of a flag.
current_flag_value(F, V) :-
    word_flag(F, Word),
    !,
    pseudo_word(Word, W),
    word_value(F, W, V).
current_flag_value(debugging, V) :-
    !,
    pseudo_word(debug_mode, Mode),
    debugging_value(Mode, V).
current_flag_value(gc_margin, V) :-
    !,
    pseudo_word(gc_margin, W),
    V is W >> 10.
current_flag_value(shift_percent, V) :-
    !,
    pseudo_word(planner_percentage, V).
current_flag_value('$Vantrel: development', V) :-
    !,
    (   development
    ->  V = on
    ;   V = off
    ).
current_flag_value(version, V) :-
    !,
    startup_buffers(Text, _, _, _),
    text_atom(Text, V).
current_flag_value(F, V) :-
    installation_path(F, N),
    get_vrpath(N, Text),
    text_atom(Text, V).

% A word of a character_escapes kind reads any non-zero value as off.
word_value(character_escapes, W, V) :-
    !,
    (   W =:= 0
    ->  V = on
    ;   V = off
    ).
word_value(F, W, V) :-
    flag_word_value(F, W, V),
    !.

installation_path(add_ons, 1).
installation_path(runtime_directory, 2).
installation_path(vantrel_directory, 3).
installation_path(host_type, 4).

text_atom(Text, Atom) :-
    atom(Text),
    !,
    Atom = Text.
text_atom(Text, Atom) :-
    atom_chars(Atom, Text).

% set_flag(+F, +New): fails for a value the flag cannot take.
set_flag(F, _) :-
    read_only_flag(F),
    !,
    fail.
set_flag(F, New) :-
    word_flag(F, Word),
    !,
    flag_word_value(F, W, New),
    !,
    set_pseudo_word(Word, W).
set_flag(debugging, New) :-
    !,
    debugging_setting(New, Mode),
    set_debug_mode(Mode, _).
set_flag(gc_margin, New) :-
    !,
    integer(New),
    New >= 0,
    Kilobytes is min(New, 2097151),
    Bytes is Kilobytes * 1024,
    set_pseudo_word(gc_margin, Bytes).
set_flag(shift_percent, New) :-
    !,
    integer(New),
    New > 0,
    set_pseudo_word(planner_percentage, New).
set_flag('$Vantrel: development', on) :-
    !,
    (   development
    ->  true
    ;   assertz(development)
    ).
set_flag('$Vantrel: development', off) :-
    retract(development),
    !.

debugging_setting(creep, 2) :-
    !.
debugging_setting(leap, 3) :-
    !.
debugging_setting(Value, Mode) :-
    debugging_value(Mode, Value),
    !.

% unknown(?Old, +New): the unknown flag, set with a message.
unknown(Old, New) :-
    current_flag_value(unknown, Old),
    (   atom(New),
        flag_word_value(unknown, W, New)
    ->  set_pseudo_word(unknown, W),
        unknown_message(New)
    ;   unknown_error(Old, New)
    ).

unknown_error(Old, New) :-
    var(New),
    !,
    raise_exception(instantiation_error(unknown(Old, New), 2)).
unknown_error(Old, New) :-
    atomic(New),
    !,
    raise_exception(domain_error(unknown(Old, New), 2, unknown-value, New, 0)).
unknown_error(Old, New) :-
    raise_exception(type_error(unknown(Old, New), 2, atomic, New)).

unknown_message(_) :-
    pseudo_word(system_type, 2),
    !.
unknown_message(fail) :-
    !,
    print_message(informational, undefined_procedure_fail).
unknown_message(_) :-
    print_message(informational, undefined_procedure_exception).

% fileerrors/0, nofileerrors/0, fileerrors(?Old, +New): the file-errors
% word, the last form with its raw value.
fileerrors :-
    set_pseudo_word(file_errors, 0).

nofileerrors :-
    set_pseudo_word(file_errors, 1).

fileerrors(Old, New) :-
    pseudo_word(file_errors, Old),
    must_be_integer(New, 2, fileerrors(Old, New)),
    set_pseudo_word(file_errors, New).

% gc/0, nogc/0: garbage collection on or off.
gc :-
    set_pseudo_word(gc_off, 0).

nogc :-
    set_pseudo_word(gc_off, 1).
