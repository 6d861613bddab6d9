% The program's entry, called by the test kernel's first top level: the
% status main/1 gives becomes the process's exit status.
'$run' :-
    main(Status),
    set_exitstatus(Status),
    prolog_event(3, _).
