% The help tables' fixtures: the help directory help_fixtures (index
% files, and the archives x.a and a.a that GNU ar makes at build time),
% the user's display_help_file/3 hook for the topics hooked and raising,
% and shown/2, which catches what a goal prints.

file_search_path(helpsys, help_fixtures).

display_help_file(help, hooked, _).
display_help_file(help, raising, _) :-
    raise_exception(hook_raised).

% shown(+Goal, -Text): Goal succeeds; Text the codes it printed on the
% current output.
shown(Goal, Text) :-
    tell('shown.txt'),
    on_exception(E, Goal, (told, raise_exception(E))),
    !,
    told,
    open('shown.txt', read, S),
    get0(S, C),
    shown_codes(C, S, Text),
    close(S).
shown(_, _) :-
    told,
    fail.

shown_codes(-1, _, []) :-
    !.
shown_codes(C, S, [C|Cs]) :-
    get0(S, C1),
    shown_codes(C1, S, Cs).
