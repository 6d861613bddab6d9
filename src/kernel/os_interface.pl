% os_interface.pl: the kernel's access to the host: unix/1 (shell,
% commands, working directory, program arguments, paging a file), cd/0,1,
% the refused vms/1,2, the command runner other subsystems use to run host
% tools, and the host constants (object and shared-library suffixes, the
% pager, relative names, the .pl suffix).
%
% Programs other than the user's own shell commands are started from
% argument vectors (run_argument_vector/2): a file name or a tool's
% argument reaches the program as one argument, whatever characters it
% holds, and is never read by a shell.
%
% Relies on the stubs shell/2, system/2, u_getenv/2, u_chdir/2,
% cmdline_argument/3, file_exists/2 and run_argument_vector/2, on
% absolute_file_name/3, open/3, close/1, get0/2, put/1, current_output/1,
% name/2, atom_chars/2, must_be_atom/3, and the editor interface's
% emacs_cd/2 (told only under the editor, under_emacs/0).

% unix(+Request)
unix(R) :-
    var(R),
    !,
    raise_exception(instantiation_error(unix(R), 1)).
unix(R) :-
    unix_request(R).

unix_request(shell) :-
    !,
    shell('', 0).
unix_request(shell(Cmd)) :-
    !,
    atom_command(Cmd, unix(shell(Cmd))),
    shell(Cmd, 0).
unix_request(system(Cmd)) :-
    !,
    atom_command(Cmd, unix(system(Cmd))),
    system(Cmd, 0).
unix_request(system(Cmd, Status)) :-
    !,
    atom_command(Cmd, unix(system(Cmd))),
    system(Cmd, Status).
unix_request(cd) :-
    !,
    cd.
unix_request(cd(Dir)) :-
    !,
    atom_command(Dir, unix(cd(Dir))),
    cd(Dir).
unix_request(argv(L)) :-
    !,
    program_arguments(Args),
    argument_terms(Args, L).
unix_request(args(L)) :-
    !,
    program_arguments(L).
unix_request(page(File)) :-
    !,
    atom_command(File, unix(page(File))),
    page_file(File).

atom_command(X, _) :-
    atom(X),
    !.
atom_command(X, Goal) :-
    must_be_atom(X, 1, Goal).

% program_arguments(-L): the command-line arguments after the program
% name, as atoms.
program_arguments(L) :-
    program_arguments(0, L).

program_arguments(I, L) :-
    cmdline_argument(I, Arg, Next),
    (   zero(Next)
    ->  L = []
    ;   L = [Arg|Rest],
        program_arguments(Next, Rest)
    ).

% argument_terms(+Atoms, -Terms): each argument read by name/2, so that
% a number's text becomes the number.
argument_terms([], []).
argument_terms([A|As], [T|Ts]) :-
    atom_chars(A, Codes),
    name(T, Codes),
    argument_terms(As, Ts).

% cd: the home directory becomes the working directory.
cd :-
    u_getenv('HOME', Home),
    cd(Home).

% cd(+Dir)
cd(Dir) :-
    absolute_file_name(Dir, [access(exist), file_type(directory), file_errors(fail)], Abs),
    u_chdir(Abs, 0),
    !,
    tell_editor_cd(cd1, Abs).
cd(Dir) :-
    tell_editor_cd(cd2, Dir),
    raise_exception(existence_error(unix(cd(Dir)), 1, directory, Dir, 0)).

tell_editor_cd(Kind, Dir) :-
    (   under_emacs
    ->  emacs_cd(Kind, Dir)
    ;   true
    ).

% vms(?X), vms(?X, ?Y): this system has no such interface.
vms(X) :-
    raise_exception(existence_error(vms(X), 0, 'O/S interface for', 'VMS', 0)).

vms(X, Y) :-
    raise_exception(existence_error(vms(X, Y), 0, 'O/S interface for', 'VMS', 0)).

% run_command_lines(+Items): runs the program the first item names with
% the other items as its arguments (each an atom or a code list), and
% succeeds when it ends with status 0. Nothing of an item is read by a
% shell.
run_command_lines(Items) :-
    run_argument_vector(Items, Status),
    zero(Status).

% page_file(+File): File shown on the terminal through the PAGER command
% when the current output is user_output and PAGER names one; otherwise
% copied to the current output.
page_file(File) :-
    current_output(user_output),
    u_getenv('PAGER', Pager),
    Pager \== '',
    !,
    run_argument_vector([sh, '-c', '$PAGER "$1"', sh, File], 0).
page_file(File) :-
    open(File, read, S),
    get0(S, C),
    copy_codes(C, S),
    close(S).

copy_codes(-1, _) :-
    !.
copy_codes(C, S) :-
    put(C),
    get0(S, C1),
    copy_codes(C1, S).

% obj_extension(-L), dll_extension(-L): the suffixes of object files and
% shared libraries, as code lists.
obj_extension(".o").

dll_extension(".so").

% default_pager(-Cmd): there is none; only PAGER names a pager.
default_pager(_) :-
    fail.

% add_pl_suffix(+File, -Full): File when it exists; else File with .pl
% when its name has no extension and that file exists; else File.
add_pl_suffix(File, Full) :-
    file_exists(File, 1),
    !,
    Full = File.
add_pl_suffix(File, Full) :-
    has_no_extension(File),
    atom_chars(File, Codes),
    appended_codes(Codes, ".pl", PlCodes),
    atom_chars(PlFile, PlCodes),
    file_exists(PlFile, 1),
    !,
    Full = PlFile.
add_pl_suffix(File, File).

% has_no_extension(+File): no '.' after the last '/' of File's name.
has_no_extension(File) :-
    atom_chars(File, Codes),
    \+ dot_after_last_slash(Codes, no).

dot_after_last_slash([], Dot) :-
    Dot == yes.
dot_after_last_slash([0'/|Cs], _) :-
    !,
    dot_after_last_slash(Cs, no).
dot_after_last_slash([0'.|Cs], _) :-
    !,
    dot_after_last_slash(Cs, yes).
dot_after_last_slash([_|Cs], Dot) :-
    dot_after_last_slash(Cs, Dot).

appended_codes([], L, L).
appended_codes([C|Cs], L, [C|Rs]) :-
    appended_codes(Cs, L, Rs).

% is_relative_name(+File): File names a file relative to a directory:
% '' or an atom other than user that starts with none of / ~ \. Names
% have no drive letters here, so "c:/x" is relative.
is_relative_name('') :-
    !.
is_relative_name(File) :-
    atom(File),
    File \== user,
    atom_chars(File, [C|_]),
    \+ absolute_start(C).

absolute_start(0'/).
absolute_start(0'~).
absolute_start(0'\\).
