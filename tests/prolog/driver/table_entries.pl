% The top-level bodies of a goal-table test image, in place of the
% system's engine_entries.pl: the first top level runs the goal-table
% driver (goal_table_driver.cc, a C function reached through the foreign
% stub run_goal_tables/1) and ends the run with the status it returns.
% An abort ends the run with status 2. The status is 1 until the tables
% have run: a second fault signal ends the process at once with the
% status set so far, and a run that never finished must not pass. Start-up installs the dynamic facts
% the development system starts with (the operators, which procedures are
% built in), so that goals of module user find the system's built-ins.

initialize_prolog :-
    install_initial_dynamic_facts,
    install_linked_module_facts.

first_top_level :-
    set_exitstatus(1),
    run_goal_tables(Status),
    set_exitstatus(Status),
    prolog_event(3, _).

break_top_level.

abort_top_level :-
    set_exitstatus(2),
    prolog_event(3, _).

abort_while_init :-
    set_exitstatus(1),
    prolog_event(3, _).

foreign_stub(run_goal_tables/1, system, vr_run_goal_tables, [[-integer]]).
