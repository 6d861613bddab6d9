% engine_entries.pl: the bodies of the five procedures that the engine runs
% by name through their C-entry stubs (declared in foreign_stubs.pl):
% initialize_prolog/0 once at start-up, first_top_level/0 for the outermost
% top level, break_top_level/0 for a nested one, abort_top_level/0 after an
% abort and abort_while_init/0 after an abort during start-up. The
% development system's listener does the work (src/listener/). Programs
% that bring their own top level (the goal-table test images) link their
% own entry file instead of this one.
%
% An exception that escapes the first top level is printed and ends the
% run with status 1.
%
% Relies on initialize_system/0, first_listener/0 (start_up.pl),
% break_level_listener/0, abort_level_listener/0, abort_during_start_up/0
% (top_level.pl), print_message/2, set_exitstatus/1 and prolog_event/2.

initialize_prolog :-
    initialize_system.

first_top_level :-
    on_exception(E, first_listener, escaped_top_level(E)).

break_top_level :-
    break_level_listener.

abort_top_level :-
    abort_level_listener.

abort_while_init :-
    abort_during_start_up.

escaped_top_level(E) :-
    on_exception(_, print_message(error, E), true),
    set_exitstatus(1),
    prolog_event(3, _).
