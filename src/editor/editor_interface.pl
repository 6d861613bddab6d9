% editor_interface.pl: the system as the inferior process of GNU Emacs.
% The editor starts it with the "+C" text "Emacs:File"; from then on every
% read from the terminal is preceded by a prompt-kind packet and takes the
% editor's commands (the byte 29, then one term and its full stop) before
% the ordinary text. Also the mode line, directory changes, the version and
% library answers. Nothing here changes a system not started by the editor,
% except that a byte 29 at the head of a terminal read is skipped.
%
% Relies on send_emacs_packet/2 and emacs_mode_line_fields/4 (packets.pl);
% system_word/2, debug_mode_name/2, break_level/1 (search_paths.pl);
% type_in_module/1; set_debug_mode/2; prolog_command/2, u_getenv/2,
% tmp_manage/2, vantrel_path/1, emacs_hook_entry/0,
% '$Vantrel: look_for_emacs_packet'/1, reset_tty_info/3 (foreign stubs);
% read_directly/1, get0/1, character_count/2, line_count/2,
% line_position/2, tell/1, told/0, set_output/1, absolute_file_name/3;
% '$editor_load_code'/2 (loader); find_predicate1/3 (find_definition.pl);
% manual/1 (help system); the version banner's messages.

:- dynamic '$emacs-temp-file'/1.

% init_emacs_interface: the editor flag from the "+C" text. The editor's
% temporary file is noted, and deleted at exit only when it lies in the
% temporary directory: a "+C" text never deletes any other file.
init_emacs_interface :-
    prolog_command(_, Command),
    atom_chars(Command, Codes),
    emacs_command_file(Codes, FileCodes),
    !,
    atom_chars(File, FileCodes),
    set_system_word(editor_flag, 1),
    (   emacs_in_temp_directory(File)
    ->  tmp_manage(1, File)
    ;   true
    ),
    retractall('$emacs-temp-file'(_)),
    assert('$emacs-temp-file'(File)).
init_emacs_interface :-
    set_system_word(editor_flag, 0).

emacs_command_file([0'E, 0'm, 0'a, 0'c, 0's, 0':|File], File).

% emacs_in_temp_directory(+File): File names a file directly inside the
% directory where the system makes its temporary files: TMPDIR when it
% names a directory that may be read and written, else /tmp.
emacs_in_temp_directory(File) :-
    emacs_temp_directory(TempDir),
    on_exception(_, absolute_file_name(File, [], Abs), fail),
    atom_chars(Abs, Codes),
    \+ emacs_has_dot_step(Codes),
    emacs_directory_part(Abs, Dir),
    atom_chars(Dir, DirCodes),
    atom_chars(TempDir, TempCodes),
    emacs_same_directory(DirCodes, TempCodes).

emacs_temp_directory(Dir) :-
    u_getenv('TMPDIR', D),
    D \== '',
    on_exception(_,
                 absolute_file_name(D, [file_type(directory), access([read, write]),
                                        file_errors(fail)],
                                    Dir0),
                 fail),
    !,
    Dir = Dir0.
emacs_temp_directory('/tmp').

% emacs_same_directory(+DirCodes, +TempCodes): DirCodes (ending in "/") is
% the directory TempCodes names, with or without its own final "/".
emacs_same_directory(Codes, Codes) :-
    !.
emacs_same_directory(DirCodes, TempCodes) :-
    emacs_codes_after(DirCodes, [0'/]),
    emacs_without_last(DirCodes, TempCodes).

emacs_without_last([_], []) :-
    !.
emacs_without_last([C|Cs], [C|Ds]) :-
    emacs_without_last(Cs, Ds).

% emacs_directory_part(+Path, -Dir): the text of Path up to its last "/".
emacs_directory_part(Path, Dir) :-
    atom_chars(Path, Codes),
    emacs_last_slash(Codes, DirCodes),
    atom_chars(Dir, DirCodes).

emacs_last_slash(Codes, Dir) :-
    emacs_last_slash(Codes, [], [], Dir).

emacs_last_slash([], _, Dir, Dir).
emacs_last_slash([C|Cs], Seen, Dir0, Dir) :-
    (   C =:= 0'/
    ->  emacs_reverse([C|Seen], [], Dir1)
    ;   Dir1 = Dir0
    ),
    emacs_last_slash(Cs, [C|Seen], Dir1, Dir).

emacs_reverse([], L, L).
emacs_reverse([X|Xs], L0, L) :-
    emacs_reverse(Xs, [X|L0], L).

emacs_has_dot_step(Codes) :-
    emacs_codes_after(Codes, [0'/, 0'., 0'.|_]).

emacs_codes_after(Codes, Codes).
emacs_codes_after([_|Codes], Tail) :-
    emacs_codes_after(Codes, Tail).

% under_emacs: the editor interface is active.
under_emacs :-
    system_word(editor_flag, 1).

% emacs_temp_file(-File): the editor's temporary file.
emacs_temp_file(File) :-
    '$emacs-temp-file'(F),
    !,
    File = F.

% emacs_cd(+Kind, +Dir): the editor told of a directory change.
emacs_cd(Kind, Dir) :-
    (   under_emacs,
        send_emacs_packet(Kind, Dir)
    ->  true
    ;   true
    ).

% emacs_mode_line: the editor's mode line from the type-in module, the
% user-set debugger mode and the break level.
emacs_mode_line :-
    (   under_emacs,
        type_in_module(M),
        system_word(user_mode, N),
        debug_mode_name(N, Name),
        break_level(Level),
        emacs_mode_line_fields(M, Name, Level, Fields),
        send_emacs_packet(mode_line, Fields)
    ->  true
    ;   true
    ).

% emacs_before_read(+Mode): before a read from the terminal (Mode
% term_reading_mode) or of the debugger's answer (at_debugger_prompt): the
% prompt packet, then the editor's commands at the head of the input;
% blanks and tabs are skipped, and an empty line in term-reading mode.
emacs_before_read(Mode) :-
    (   under_emacs
    ->  send_emacs_packet(Mode, _),
        emacs_hook_entry
    ;   true
    ),
    '$Vantrel: look_for_emacs_packet'(R),
    emacs_input_ahead(R, Mode).

emacs_input_ahead(0, Mode) :-
    !,
    get0(_),
    emacs_command,
    emacs_before_read(Mode).
emacs_input_ahead(1, term_reading_mode) :-
    !,
    get0(_),
    emacs_before_read(term_reading_mode).
emacs_input_ahead(_, _).

% emacs_command: one editor command from the current input (its byte 29
% read already), run with the debugger off; its failure or error is not
% the reader's. The command is not counted as typed input. A command that
% cannot be read, or the end of the input after the byte 29, runs nothing.
emacs_command :-
    under_emacs,
    !,
    character_count(user_input, Chars),
    line_count(user_input, Lines),
    line_position(user_input, Position),
    on_exception(_, read_directly(T), true),
    Chars1 is Chars - 1,
    Position1 is Position - 1,
    reset_tty_info(Chars1, Lines, Position1),
    set_debug_mode(Old, 1),
    (   nonvar(T),
        T \== end_of_file
    ->  on_exception(E, emacs_run_command(T), emacs_command_error(E))
    ;   true
    ),
    set_debug_mode(_, Old).
emacs_command.

emacs_run_command(T) :-
    (   emacs_command_goal(T)
    ->  true
    ;   true
    ).

emacs_command_error(E) :-
    print_message(error, E).

% emacs_command_goal(+T): the editor's command T.
emacs_command_goal('$editor_load_code'(Spec, Kind)) :-
    !,
    '$editor_load_code'(Spec, Kind).
emacs_command_goal(find_predicate1(Name, Arity)) :-
    !,
    find_predicate1(Name, Arity, _).
emacs_command_goal(capture_version) :-
    !,
    capture_version.
emacs_command_goal(find_library_package(Lib)) :-
    !,
    find_library_package(Lib).
emacs_command_goal(manual(X)) :-
    !,
    manual(X).
emacs_command_goal(G) :-
    type_in_module(M),
    call(M:G).

% capture_version: the version banner written into the editor's temporary
% file, then the installation path sent. Fails without a temporary file.
% Under the editor messages go to user_output, so the banner's lines are
% written to the file here rather than through print_message/2.
capture_version :-
    emacs_temp_file(File),
    current_output(Old),
    tell(File),
    on_exception(E,
                 emacs_version_lines,
                 (   told,
                     set_output(Old),
                     raise_exception(E)
                 )),
    told,
    set_output(Old),
    vantrel_path(Path),
    send_emacs_packet(get_version, Path).

emacs_version_lines :-
    current_output(S),
    startup_buffers(Release, _, Host, _),
    emacs_message_to(S, version(Release, Host)),
    (   clause_module(user_message(M), advice_data, true),
        emacs_message_to(S, version_addon(M)),
        fail
    ;   true
    ).

emacs_message_to(S, Message) :-
    generate_message_lines(normal, Message, Lines),
    print_lines(Lines, S, '').

% find_library_package(+Lib): the editor told where library(Lib) is.
find_library_package(Lib) :-
    fileerrors(OldErrors, 1),
    set_debug_mode(OldMode, 1),
    locate_library_file(Lib, Result),
    fileerrors(_, OldErrors),
    set_debug_mode(_, OldMode),
    send_emacs_packet(library, Result).

% locate_library_file(+Lib, -Result): the absolute name of library(Lib) as
% a source file, or the text saying that it cannot be found.
locate_library_file(Lib, Result) :-
    on_exception(_,
                 absolute_file_name(library(Lib), [file_type(prolog), access(read)], Abs),
                 fail),
    !,
    Result = Abs.
locate_library_file(_, 'cannot find library file, check facts for library_directory/1').
