% search_paths.pl: the development system's start-up environment: the
% start mode, the debugger mode names and the saving of the debugger's
% state around break levels, the interrupt trap reset before each query,
% the foreign-handle facts of the executable, the engine's trace flags and
% the default file search paths.
%
% The words of the system-variable record read here lie at fixed distances
% from the effective debugger mode (debug_mode): the user-set mode, four
% break-state words (continue flag, invocation counter, a spare word, the
% debugger-active flag), the break level, the editor flag, the address of
% the "+T" flags word and one further debugger state word
% (system_word_address/2).
%
% Relies on assign/2; debugger_mode/1, set_debug_mode/2 and
% install_debugger_hooks/0 (the debugger); init_emacs_interface/0 (the
% editor interface); get_foreign_handle/4, get_lib_search_path/4,
% u_getenv/2 (engine stubs); prolog_flag/2, assertz/1, assert/1,
% clause/2, findall/3, volatile/1 and atom_chars/2.

:- dynamic search_paths_initialized/2.

% system_word_address(?Name, -Address)
system_word_address(effective_mode, A) :-
    A is debug_mode.
system_word_address(user_mode, A) :-
    A is debug_mode + 4.
system_word_address(break_state, A) :-
    A is debug_mode + 8.
system_word_address(break_level, A) :-
    A is debug_mode + 40.
system_word_address(editor_flag, A) :-
    A is debug_mode + 44.
system_word_address(debugger_state, A) :-
    A is debug_mode + 48.
system_word_address(trace_flags, A) :-
    A is debug_mode + 68.

% system_word(+Name, -Value), set_system_word(+Name, +Value)
system_word(Name, Value) :-
    system_word_address(Name, A),
    Value is integer_at(A).

set_system_word(Name, Value) :-
    system_word_address(Name, A),
    assign(integer_at(A), Value).

% startup_mode(?Name): the start mode word has the number of Name.
startup_mode(Name) :-
    N is integer_at(start_mode),
    startup_mode_number(Name, N).

startup_mode_number(normal_startup, 0).
startup_mode_number(no_prolog_ini, 1).
startup_mode_number(boot_startup, 2).

clear_startup_mode :-
    assign(integer_at(start_mode), 0).

% debug_mode_name(+N, -Name)
debug_mode_name(N, Name) :-
    debug_mode_known(N, Name0),
    !,
    Name = Name0.
debug_mode_name(N, 'INVALID'(N)).

debug_mode_known(1, nodebug).
debug_mode_known(2, trace).
debug_mode_known(3, debug).
debug_mode_known(4, skipping).
debug_mode_known(8, zip).
debug_mode_known(9, profile).

current_debug_mode_name(Name) :-
    system_word(user_mode, U),
    debug_mode_name(U, Name).

% break_level(-N): the nesting of the current top level (0 outermost).
break_level(N) :-
    system_word(break_level, N).

% sync_debug_mode: the effective mode becomes the user-set mode.
sync_debug_mode :-
    system_word(user_mode, U),
    assign(integer_at(debug_mode), U),
    install_debugger_hooks,
    clear_break_state.

debug_mode_on :-
    assign(integer_at(debug_mode), 1),
    install_debugger_hooks,
    clear_break_state.

clear_break_state :-
    system_word_address(break_state, A),
    assign(integer_at(A), 0),
    A1 is A + 4,
    assign(integer_at(A1), 0),
    A3 is A + 12,
    assign(integer_at(A3), 0).

% save_top_state(-State), restore_top_state(+State)
save_top_state(state(E, S1, S2, S3, S4, S5, U)) :-
    E is integer_at(debug_mode),
    system_word(user_mode, U),
    save_basic_state(basic_state(S1, S2, S3, S4, S5)).

restore_top_state(state(E, S1, S2, S3, S4, S5, U)) :-
    debugger_mode(U),
    assign(integer_at(debug_mode), E),
    install_debugger_hooks,
    restore_basic_state(basic_state(S1, S2, S3, S4, S5)).

save_basic_state(basic_state(S1, S2, S3, S4, S5)) :-
    system_word_address(break_state, A),
    S1 is integer_at(A),
    A2 is A + 4,
    S2 is integer_at(A2),
    A3 is A + 8,
    S3 is integer_at(A3),
    A4 is A + 12,
    S4 is integer_at(A4),
    system_word(debugger_state, S5).

restore_basic_state(basic_state(S1, S2, S3, S4, S5)) :-
    system_word_address(break_state, A),
    assign(integer_at(A), S1),
    A2 is A + 4,
    assign(integer_at(A2), S2),
    A3 is A + 8,
    assign(integer_at(A3), S3),
    A4 is A + 12,
    assign(integer_at(A4), S4),
    set_system_word(debugger_state, S5).

% install_interrupt_trap: before each query. Without the debugger's
% interrupt trap in place the effective mode returns to the user-set mode.
install_interrupt_trap :-
    system_word(user_mode, U),
    assign(integer_at(debug_mode), U),
    install_debugger_hooks.

% '$TraceFlag'(?F): the engine's "+T" flags word, read or written.
'$TraceFlag'(F) :-
    var(F),
    !,
    system_word(trace_flags, A),
    F is integer_at(A).
'$TraceFlag'(F) :-
    integer(F),
    system_word(trace_flags, A),
    assign(integer_at(A), F).

% init_system_paths: the editor interface, the foreign handles, then the
% foreign interface's start hook.
init_system_paths :-
    init_emacs_interface,
    load_foreign_handles,
    foreign_interface_start.

foreign_interface_start.

% load_foreign_handles: one foreign_handle/2 fact per entry of the
% executable's foreign-symbol table.
load_foreign_handles :-
    load_foreign_handles(0).

load_foreign_handles(N) :-
    get_foreign_handle(N, Name, Address, 1),
    !,
    assertz(opstream_data:foreign_handle(Name, Address)),
    N1 is N + 1,
    load_foreign_handles(N1).
load_foreign_handles(_).

% init_file_search_paths(+Mode): the default search paths, once; Mode is
% development or runtime. Nothing in boot mode.
init_file_search_paths(_) :-
    startup_mode(boot_startup),
    !.
init_file_search_paths(_) :-
    clause(search_paths_initialized(_, _), true),
    !.
init_file_search_paths(Mode) :-
    volatile(user:file_search_path/2),
    volatile(user:library_directory/1),
    default_search_paths(Mode, Facts),
    assert_search_paths(Facts),
    search_path_snapshot(Snapshot),
    library_directory_clauses(LibDirs),
    assertz(search_paths_initialized(Snapshot, LibDirs)).

assert_search_paths([]).
assert_search_paths([F|Fs]) :-
    assertz(user:F),
    assert_search_paths(Fs).

% default_search_path(?Group, ?Alias, ?Definition): the fixed default
% search paths, in their order. They are the one source of the table:
% vrwin's start-up listing of "+p" and "+P" is built from these lines
% (cmake/search_path_table.cmake turns each line of the form
% default_search_path(Group, Alias, Alias2(Directory)). into a row of the
% table the C++ start-up reads). Group development holds the paths of the
% development system alone, base those after the system directories,
% libraries the library directories (the alias library stands for
% library_directory/1) and the message folder, late those after the
% language directories.
default_search_path(development, helpsys, vantrel('src/helpsys')).
default_search_path(development, helpsys, package(helpsys)).
default_search_path(base, vrlib, vantrel(src)).
default_search_path(libraries, library, vrlib(library)).
default_search_path(libraries, library, vrlib(tools)).
default_search_path(libraries, library, vrlib('IPC/TCP')).
default_search_path(libraries, library, vrlib('IPC/RPC')).
default_search_path(libraries, library, package(library)).
default_search_path(libraries, library, vrlib(embed)).
default_search_path(libraries, messages, vrlib(embed)).
default_search_path(late, demo, vantrel('src/demo/bench')).
default_search_path(late, demo, vantrel('src/demo/chat')).
default_search_path(late, demo, vantrel('src/demo/curses')).
default_search_path(late, demo, vantrel('src/demo/math')).
default_search_path(late, demo, vantrel('src/demo/menu')).
default_search_path(late, demo, vantrel('src/demo/popup')).
default_search_path(late, demo, vantrel('src/demo/search')).
default_search_path(late, demo, vantrel('src/demo/wafer')).
default_search_path(late, demo, vrlib('IPC/TCP/demo')).
default_search_path(late, demo, vrlib('IPC/RPC/demo')).
default_search_path(late, demo, package(demo)).
default_search_path(late, tutorial, vantrel('src/tutorial')).
default_search_path(late, tutorial, package(tutorial)).
default_search_path(late, package, vrlib(structs)).
default_search_path(late, package, vantrel('vrpanel3.4')).
default_search_path(late, package, vantrel('vrtk3.4')).
default_search_path(late, package, vantrel('vrdraw3.4')).

% default_search_paths(+Mode, -Facts): the clauses in the order they are
% asserted (the library rule among them): the installation's directories
% from the flags, the fixed paths of the table above, the language
% directories and the engine's library search path.
default_search_paths(Mode, Facts) :-
    flag_value(vantrel_directory, Vantrel),
    flag_value(runtime_directory, Runtime),
    flag_value(host_type, Host),
    Facts0 = [file_search_path(vantrel, Vantrel)|F1],
    runtime_paths(Mode, Runtime, F1, F2),
    host_prefixes(Host, Systems),
    alias_facts(system, Systems, F2, F3),
    (   Mode == development
    ->  table_paths(development, F3, F4)
    ;   F4 = F3
    ),
    table_paths(base, F4, [(file_search_path(library, Dir) :- library_directory(Dir))|F5]),
    table_paths(libraries, F5, F6),
    language_paths(F6, F7),
    table_paths(late, F7, F8),
    library_search_paths(0, F8, []),
    Facts = Facts0.

% table_paths(+Group, -F0, ?F): the clauses of the group's table lines.
table_paths(Group, F0, F) :-
    findall(A-D, default_search_path(Group, A, D), Paths),
    table_facts(Paths, F0, F).

table_facts([], F, F).
table_facts([library-D|Ps], [library_directory(D)|F0], F) :-
    !,
    table_facts(Ps, F0, F).
table_facts([A-D|Ps], [file_search_path(A, D)|F0], F) :-
    table_facts(Ps, F0, F).

flag_value(Flag, Value) :-
    prolog_flag(Flag, V),
    !,
    Value = V.
flag_value(_, '').

runtime_paths(development, Runtime, [file_search_path(runtime, Runtime),
                                     file_search_path(runtime, '')|F], F) :-
    Runtime \== '',
    !.
runtime_paths(_, Runtime, [file_search_path(runtime, Runtime)|F], F).

alias_facts(_, [], F, F).
alias_facts(Alias, [D|Ds], [file_search_path(Alias, D)|F0], F) :-
    alias_facts(Alias, Ds, F0, F).

% host_prefixes(+Host, -Dirs): the host type, its successive prefixes cut
% at the first "." (or, without one, at the first "-"), then ''.
host_prefixes('', ['']) :-
    !.
host_prefixes(Host, [Host|Dirs]) :-
    atom_chars(Host, Codes),
    (   host_cut(Codes, Prefix)
    ->  atom_chars(P, Prefix),
        host_prefixes(P, Dirs)
    ;   Dirs = ['']
    ).

host_cut(Codes, Prefix) :-
    before_code(Codes, 0'., Prefix),
    !.
host_cut(Codes, Prefix) :-
    before_code(Codes, 0'-, Prefix).

before_code([C|_], C, []) :-
    !.
before_code([X|Xs], C, [X|Ys]) :-
    before_code(Xs, C, Ys).

% language_paths: VANTREL_LANGUAGE's directory first when it is set, then
% english unless that was the one named.
language_paths(F0, F) :-
    (   u_getenv('VANTREL_LANGUAGE', L0)
    ->  true
    ;   L0 = ''
    ),
    language_list(L0, Ls),
    alias_facts(language, Ls, F0, F).

language_list('', [english]) :-
    !.
language_list(english, [english]) :-
    !.
language_list(L, [L, english]).

% library_search_paths(+N, -F0, ?F): syslib directories from the engine's
% library search path.
library_search_paths(N, F0, F) :-
    get_lib_search_path(N, 'PATH', Dir0, Found),
    Found =:= 1,
    !,
    slashes(Dir0, Dir),
    F0 = [file_search_path(syslib, Dir)|F1],
    N1 is N + 1,
    library_search_paths(N1, F1, F).
library_search_paths(_, F, F).

slashes(Dir0, Dir) :-
    atom_chars(Dir0, Codes0),
    forward_slashes(Codes0, Codes),
    atom_chars(Dir, Codes).

forward_slashes([], []).
forward_slashes([0'\\|Cs], [0'/|Ds]) :-
    !,
    forward_slashes(Cs, Ds).
forward_slashes([C|Cs], [C|Ds]) :-
    forward_slashes(Cs, Ds).

% search_path_snapshot(-Snapshot): per alias, in order of its first
% clause, the alias and its clauses.
search_path_snapshot(Snapshot) :-
    findall(A, clause(user:file_search_path(A, _), _), As),
    distinct(As, Aliases),
    alias_snapshots(Aliases, Snapshot).

distinct([], []).
distinct([A|As], [A|Ds]) :-
    without(As, A, Rest),
    distinct(Rest, Ds).

without([], _, []).
without([X|Xs], A, Ys) :-
    X == A,
    !,
    without(Xs, A, Ys).
without([X|Xs], A, [X|Ys]) :-
    without(Xs, A, Ys).

alias_snapshots([], []).
alias_snapshots([A|As], [[A|Clauses]|Ss]) :-
    search_path_clauses(A, Clauses),
    alias_snapshots(As, Ss).

% search_path_clauses(+Alias, -Clauses)
search_path_clauses(Alias, Clauses) :-
    findall((file_search_path(Alias, Dir) :- Body),
            clause(user:file_search_path(Alias, Dir), Body),
            Clauses).

% library_directory_clauses(-Clauses)
library_directory_clauses(Clauses) :-
    findall((library_directory(Dir) :- Body),
            clause(user:library_directory(Dir), Body),
            Clauses).
