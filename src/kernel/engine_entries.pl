% engine_entries.pl: the bodies of the five procedures that the engine runs
% by name through their C-entry stubs (declared in foreign_stubs.pl):
% initialize_prolog/0 once at start-up, first_top_level/0 for the outermost
% top level, break_top_level/0 for a nested one, abort_top_level/0 after an
% abort and abort_while_init/0 after an abort during start-up.
%
% These are the smallest bodies that let an image start and end: the
% top levels succeed at once, and an abort during start-up ends the run
% with status 1. The development environment replaces them with the
% listener. Programs that bring their own top level (the goal-table test
% images) link their own entry file instead of this one.
%
% Relies on set_exitstatus/1 and prolog_event/2 (foreign_stubs.pl).

initialize_prolog.

first_top_level.

break_top_level.

abort_top_level.

abort_while_init :-
    set_exitstatus(1),
    prolog_event(3, _).
