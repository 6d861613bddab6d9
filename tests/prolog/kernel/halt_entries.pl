% The top-level bodies of an image whose first top level ends the process
% through halt/1: the process must exit with the status given to halt/1,
% not with the driver's own. An abort would end it with status 2 and a
% return from the top level with status 0.

initialize_prolog.

first_top_level :-
    halt(3).

break_top_level.

abort_top_level :-
    set_exitstatus(2),
    prolog_event(3, _).

abort_while_init :-
    set_exitstatus(2),
    prolog_event(3, _).
