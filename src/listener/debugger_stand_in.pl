% debugger_stand_in.pl: the debugger's mode setters and hook installation
% as the top levels and message printing need them, until the debugger
% exists. They keep the two mode words of the system-variable record (the
% mode the user set and the effective mode) and install no traps, so
% every mode runs the program as nodebug does. The debugger's own files
% replace this one.
%
% Relies on assign/2 and system_word/2, set_system_word/2 (search_paths.pl).

% debugger_mode(?M): M unbound: the user-set mode; M bound: M becomes the
% user-set and the effective mode.
debugger_mode(M) :-
    var(M),
    !,
    system_word(user_mode, M).
debugger_mode(M) :-
    integer(M),
    set_system_word(user_mode, M),
    assign(integer_at(debug_mode), M).

% set_debug_mode(-Old, +New): Old is the effective mode; unless it is 9
% (profiling) or already New, the effective mode becomes New. A New that
% is not an integer changes nothing.
set_debug_mode(Old, New) :-
    Mode is integer_at(debug_mode),
    Old = Mode,
    (   integer(New),
        Mode =\= 9,
        Mode =\= New
    ->  assign(integer_at(debug_mode), New),
        install_debugger_hooks
    ;   true
    ).

% install_debugger_hooks: no traps to install yet.
install_debugger_hooks.
