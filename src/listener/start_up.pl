% start_up.pl: the start of the development system: initialisation, the
% files and search-path listings asked for on the command line, the banner
% and the start file ~/prolog.ini before the first listener.
%
% A start-up step that belongs to a subsystem not yet linked into the
% system (its procedure does not exist) is skipped (linked_step/1); any
% other error of a step is printed and start-up goes on.
%
% Relies on the listener (top_level.pl), the start-up defaults
% (search_paths.pl), print_message/2; install_initial_dynamic_facts/0 and
% install_linked_module_facts/0
% (the module system: which procedures are built in); the loader's init_loaded_files/1,
% reload_saved_files/1, run_initializations/0 and load_files/2; run_hooks/1,
% module/1, version/0, halt/1, absolute_file_name/3 and file_to_restore/2,
% filespec_from_string/3, setprompt/2, atom_chars/2 (kernel and engine
% stubs); format/2 of module format.

% initialize_system: the body of initialize_prolog/0.
initialize_system :-
    startup_mode(boot_startup),
    !,
    clear_startup_mode,
    start_step(install_initial_dynamic_facts),
    start_step(install_linked_module_facts),
    listener(boot).
initialize_system :-
    start_step(install_initial_dynamic_facts),
    start_step(install_linked_module_facts),
    start_step(init_system_paths),
    start_step(sync_debug_mode),
    start_step(init_loaded_files(Saved)),
    start_step(adopt_saved_tables),
    start_step(module(user)),
    start_step(setprompt(1, '|: ')),
    start_step(init_file_search_paths(development)),
    start_step(reload_saved_files(Saved)),
    start_step(run_hooks(restore_state)),
    start_step(run_hooks(start_up)),
    start_step(run_initializations),
    load_command_line_files(Printed),
    (   Printed == []
    ->  true
    ;   halt(0)
    ),
    start_step(advice_switch_on).

% start_step(+G): G once; an error is printed, a missing subsystem skipped.
start_step(G) :-
    on_exception(E, linked_step(G), print_message(error, E)),
    !.
start_step(_).

% advice_switch_on: the advice switch is set when checked advice exists.
advice_switch_on :-
    advice_data:checking_advice(_, _),
    !,
    assign(integer_at(advice_switch), 1).
advice_switch_on.

% load_command_line_files(-Printed): the files of the load list are
% loaded; each search-path listing asked for is printed, its prefix added
% to Printed.
load_command_line_files(Printed) :-
    next_command_line_files(Files, Prefix, Kind),
    (   Files == []
    ->  true
    ;   on_exception(E, load_files(user:Files, [silent(true)]), print_message(error, E))
    ->  true
    ;   true
    ),
    (   Kind == done
    ->  Printed = []
    ;   print_search_paths(Prefix, Kind),
        Printed = [Prefix|Rest],
        load_command_line_files(Rest)
    ).

% next_command_line_files(-Files, -Prefix, -Kind): the files up to the end
% of the load list (Kind done) or to the next listing (print_paths or
% print_abs_paths, with its alias prefix). Fails on an unknown kind.
next_command_line_files(Files, Prefix, Kind) :-
    file_to_restore(Text, K),
    load_list_entry(K, Text, Files, Prefix, Kind).

load_list_entry(0, _, [], '', done) :-
    !.
load_list_entry(1, Text, [Spec|Files], Prefix, Kind) :-
    !,
    filespec_from_string(Text, Spec, 1),
    next_command_line_files(Files, Prefix, Kind).
load_list_entry(2, Text, [], Text, print_paths) :-
    !.
load_list_entry(3, Text, [], Text, print_abs_paths).

% print_search_paths(+Prefix, +Kind): the search paths whose alias begins
% with Prefix on the current output.
print_search_paths(Prefix, Kind) :-
    (   user:file_search_path(Alias, Dir),
        alias_has_prefix(Alias, Prefix),
        print_search_path(Kind, Prefix, Alias, Dir),
        fail
    ;   true
    ).

alias_has_prefix(_, '') :-
    !.
alias_has_prefix(Alias, Prefix) :-
    atom(Alias),
    atom_chars(Prefix, Ps),
    atom_chars(Alias, As),
    append_codes(Ps, _, As).

print_search_path(print_abs_paths, Prefix, Alias, Dir) :-
    !,
    (   absolute_file_name(Dir, [file_errors(fail), solutions(all)], Abs),
        print_path_line(Prefix, Alias, Abs),
        fail
    ;   true
    ).
print_search_path(_, Prefix, Alias, Dir) :-
    print_path_line(Prefix, Alias, Dir).

print_path_line('', Alias, Dir) :-
    !,
    format:format('~w:~w~n', [Alias, Dir]).
print_path_line(_, _, Dir) :-
    format:format('~w~n', [Dir]).

% first_listener: the body of first_top_level/0.
first_listener :-
    startup_mode(boot_startup),
    !,
    listener(boot).
first_listener :-
    start_step(version),
    start_step(module(user)),
    load_prolog_ini,
    listener.

% load_prolog_ini: the start file, in the normal start mode only; a
% missing file is no error.
load_prolog_ini :-
    startup_mode(normal_startup),
    !,
    on_exception(E,
                 (   load_files(user:'~/prolog.ini')
                 ->  true
                 ;   true
                 ),
                 prolog_ini_error(E)).
load_prolog_ini.

prolog_ini_error(existence_error(load_files(_), _, _, _, _)) :-
    !.
prolog_ini_error(existence_error(_, _, procedure, load_files/1, _)) :-
    !.
prolog_ini_error(E) :-
    print_message(error, E).

% kept_entry_names(-Names): the procedures that the engine and the image
% converter find by name, which therefore keep their names in the linked
% image. Nothing calls it at run time; it is the list the linker keeps.
kept_entry_names(['_abort_top_level', '_break_top_level', '_first_top_level',
                  '_initialize_prolog', '_abort_while_init', '_module_file_index',
                  '_get_extra_index', '_built_in_predicate', '_$Vantrel: error_code',
                  '$interpreter_hook', '$undefined_trap', 'Setof', 'Recorded',
                  diagnose_builtin, diagnose_foreign, debugger_repeat, apply,
                  debug_apply, apply_interpreted, apply_singleton]).

% proceed: succeeds.
proceed.
