% runtime_entries.pl: the bodies of the five procedures that the engine runs
% by name, for a standalone program: the runtime kernel (vrrte.vof) links
% this file in place of the development system's engine_entries.pl.
%
% A standalone program has no top level. At start-up the kernel's tables
% are installed and the runtime search paths set; the first top level then
% runs the initialization goals of the program's files, in the order the
% link editor merged them, and ends the process. The exit status is 0 when
% every goal succeeded, 1 when one failed or raised an exception (each is
% reported as a directive of its file would be, and the next goal still
% runs). A goal that calls halt/1 ends the program with its own status.
% An abort ends the program with status 1.
%
% Relies on install_initial_dynamic_facts/0, install_linked_module_facts/0
% (the module system), init_loaded_files/1 (the loader's file tables),
% adopt_saved_tables/0 (save.pl), init_file_search_paths/1
% (search_paths.pl), run_hooks/1, module/1,
% strip_module/4, print_message/2 and halt/1.

initialize_prolog :-
    runtime_step(install_initial_dynamic_facts),
    runtime_step(install_linked_module_facts),
    runtime_step(init_loaded_files(_)),
    runtime_step(adopt_saved_tables),
    runtime_step(module(user)),
    runtime_step(init_file_search_paths(runtime)),
    runtime_step(run_hooks(restore_state)).

first_top_level :-
    findall(i(M, F, G), modsys_data:initialization(M, F, G), Goals),
    run_program_goals(Goals, 0, Status),
    halt(Status).

break_top_level.

abort_top_level :-
    halt(1).

abort_while_init :-
    halt(1).

% runtime_step(+G): G once; an error is printed and start-up goes on.
runtime_step(G) :-
    on_exception(E, G, print_message(error, E)),
    !.
runtime_step(_).

% run_program_goals(+Goals, +Status0, -Status): each recorded goal once,
% in module M; Status becomes 1 after a goal that failed or raised.
run_program_goals([], S, S).
run_program_goals([i(M, F, G)|Gs], S0, S) :-
    strip_module(G, M, M1, G1),
    on_exception(E, program_goal(M1, G1, Outcome), Outcome = raised(E)),
    program_goal_report(Outcome, M1:G1, F, S0, S1),
    run_program_goals(Gs, S1, S).

program_goal(M, G, Outcome) :-
    (   call(M:G)
    ->  Outcome = true
    ;   Outcome = false
    ).

program_goal_report(true, _, _, S, S).
program_goal_report(false, G, F, _, 1) :-
    print_message(warning, command_failed(F, G)).
program_goal_report(raised(E), G, F, _, 1) :-
    print_message(error, command_exception(E, F, G)).
