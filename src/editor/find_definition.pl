% find_definition.pl: where a predicate is defined, answered to the editor
% (packets) or as messages on the terminal.
%
% Relies on send_emacs_packet/2 and under_emacs/0 (editor interface);
% procedure_defined/3, system_or_development/1, is_built_in/2 (modules);
% source_file_of/4 (loader); print_message/2.

% find_definition(?Name, ?Arity, ?Module): the files of Name/Arity, or
% why there are none.
find_definition(Name, Arity, Module) :-
    '$find_defns'(Name, Arity, Module, Result),
    show_definitions(Result).

% find_predicate1(?Name, ?Arity, ?Module): the editor's form: the answer
% always goes to the editor.
find_predicate1(Name, Arity, Module) :-
    '$find_defns'(Name, Arity, Module, Result),
    send_definitions(Result, ed).

% '$find_defns'(?Name, ?Arity, ?Module, -Result): the list of
% (Name/Arity)-File, else built_in(Name, Arity), none(Name, Arity, Module)
% or undefined(Name, Arity, Module).
'$find_defns'(Name, Arity, Module, Result) :-
    findall(Found,
            matching_predicate(Name, Arity, Module, Found),
            Files),
    Files \== [],
    !,
    Result = Files.
'$find_defns'(Name, Arity, _, built_in(Name, Arity)) :-
    atom(Name),
    integer(Arity),
    is_built_in(Name, Arity),
    !.
'$find_defns'(Name, Arity, Module, none(Name, Arity, Module)) :-
    procedure_defined(Name, Arity, Module),
    system_or_development(Module),
    !.
'$find_defns'(Name, Arity, Module, undefined(Name, Arity, Module)).

% matching_predicate(?Name, ?Arity, ?Module, -Found): Found is
% (Name/Arity)-File for a defined procedure of a module that may be shown,
% one file after another.
matching_predicate(Name, Arity, Module, (Name/Arity)-File) :-
    procedure_defined(Name, Arity, Module),
    system_or_development(Module),
    source_file_of(Name, Arity, Module, File).

% show_definitions(+Result)
show_definitions(Result) :-
    under_emacs,
    !,
    send_definitions(Result, debug).
show_definitions(Result) :-
    report_definitions(Result).

% send_definitions(+Result, +Who): the answer as packets.
send_definitions([], Who) :-
    !,
    send_emacs_packet(find_definition, args(ok, Who)).
send_definitions([F|Fs], Who) :-
    !,
    send_emacs_packet(clear_fd_buffer, _),
    send_definition_files([F|Fs]),
    send_emacs_packet(find_definition, args(ok, Who)).
send_definitions(built_in(N, A), Who) :-
    send_emacs_packet(fd_pred, N/A),
    send_emacs_packet(find_definition, args(built_in, Who)).
send_definitions(none(N, A, _), Who) :-
    send_emacs_packet(fd_pred, N/A),
    send_emacs_packet(find_definition, args(none, Who)).
send_definitions(undefined(N, A, _), Who) :-
    definition_arity(A),
    send_emacs_packet(fd_pred, N/A),
    send_emacs_packet(find_definition, args(undefined, Who)).

send_definition_files([]).
send_definition_files([F|Fs]) :-
    send_emacs_packet(fd_file, F),
    send_definition_files(Fs).

% report_definitions(+Result): the answer as messages.
report_definitions([]).
report_definitions([Found|Fs]) :-
    Found = (NA-File),
    print_message(informational, is_defined_in_file(NA, File)),
    report_definitions(Fs).
report_definitions(built_in(N, A)) :-
    print_message(warning, built_in(N, A)).
report_definitions(none(N, A, _)) :-
    print_message(warning, no_source(N, A)).
report_definitions(undefined(N, A, _)) :-
    definition_arity(A),
    print_message(warning, undefined(N, A)).

% definition_arity(?A): an unknown arity is -1.
definition_arity(A) :-
    (   var(A)
    ->  A = -1
    ;   true
    ).
