% file_names.pl: file specifications to file names, in module system:
% absolute_file_name/2,3, the expansion of Alias(Spec) through the clauses
% of user:file_search_path/2, and the resolution of a file to open.
%
% An expansion follows aliases through at most 300 levels; an alias met again
% inside its own expansion is a circular definition. Relative names are taken
% against the directory of the file being loaded (the newest entry of the
% loader's load stack), else the current directory.
%
% Relies on: the foreign stubs absolute_path/2, test_file_access/4 and
% file_exists/2; add_pl_suffix/2, is_relative_name/1 and dll_extension/1 of
% the host interface; loadcode_stack/5 of module loader_data; prolog_flag/2; the
% argument checkers.

% ---------------------------------------------------------------------------
% Search-path expansion

% expand_alias(+Spec, +Depth, -Paths, +Goal): every name Spec stands for, in
% the order of the file_search_path/2 clauses.
expand_alias(Spec, Depth, Paths, Goal) :-
    expand_alias(Spec, Depth, [], Paths, Goal).

expand_alias(Spec, _, _, [Spec], _) :-
    atom(Spec),
    !.
expand_alias(_, Depth, _, _, Goal) :-
    Depth >= 300,
    !,
    raise_exception(representation_error(Goal, 0, 'file search path too long')).
expand_alias(Spec, _, Seen, _, Goal) :-
    functor(Spec, Alias, 1),
    member_eq(Alias, Seen),
    !,
    raise_exception(consistency_error(Goal, Alias, 0, 'Circular file_search_path definition')).
expand_alias(Spec, Depth, Seen, Paths, Goal) :-
    functor(Spec, Alias, 1),
    arg(1, Spec, Inner),
    relative_spec_name(Inner, Rel),
    findall(Dir, search_path_dir(Alias, Dir), Dirs),
    (   Dirs == []
    ->  raise_exception(domain_error(Goal, 1, file_search_path, Spec, 0))
    ;   true
    ),
    Depth1 is Depth + 1,
    expand_dirs(Dirs, Depth1, [Alias|Seen], Rel, Paths, Goal).

% search_path_dir(+Alias, -Dir): the directories of the user's clauses for
% Alias, a failing clause adding none.
search_path_dir(Alias, Dir) :-
    user:file_search_path(Alias, Dir).

expand_dirs([], _, _, _, [], _).
expand_dirs([Dir|Dirs], Depth, Seen, Rel, Paths, Goal) :-
    (   atom(Dir)
    ->  DirPaths = [Dir]
    ;   compound(Dir),
        functor(Dir, _, 1)
    ->  expand_alias(Dir, Depth, Seen, DirPaths, Goal)
    ;   DirPaths = []
    ),
    join_all(DirPaths, Rel, Paths, Paths1),
    expand_dirs(Dirs, Depth, Seen, Rel, Paths1, Goal).

join_all([], _, Ps, Ps).
join_all([D|Ds], Rel, [P|Ps], Ps0) :-
    join_name(D, Rel, P),
    join_all(Ds, Rel, Ps, Ps0).

% relative_spec_name(+Spec, -Name): a(b(c)) inside an alias names a/b/c.
relative_spec_name(Spec, Spec) :-
    atom(Spec),
    !.
relative_spec_name(Spec, Name) :-
    functor(Spec, Dir, 1),
    arg(1, Spec, Inner),
    relative_spec_name(Inner, Rest),
    join_name(Dir, Rest, Name).

% join_name(+Dir, +Name, -Path): Dir and Name with one / between them.
join_name(Dir, Name, Path) :-
    atom_chars(Dir, DirCodes),
    atom_chars(Name, NameCodes),
    (   DirCodes == []
    ->  Codes = NameCodes
    ;   last_code(DirCodes, 0'/)
    ->  append_codes(DirCodes, NameCodes, Codes)
    ;   append_codes(DirCodes, [0'/|NameCodes], Codes)
    ),
    atom_chars(Path, Codes).

last_code([C], C) :-
    !.
last_code([_|Cs], C) :-
    last_code(Cs, C).

append_codes([], Ys, Ys).
append_codes([X|Xs], Ys, [X|Zs]) :-
    append_codes(Xs, Ys, Zs).

member_eq(X, [Y|Ys]) :-
    (   X == Y
    ->  true
    ;   member_eq(X, Ys)
    ).

% load_relative_name(+Name, -Abs): Name made absolute, a relative name
% against the directory of the file being loaded.
load_relative_name(Name, Abs) :-
    (   \+ is_relative_name(Name)
    ->  absolute_path(Name, Abs)
    ;   loader_data:loadcode_stack(_, _, Dir, _, _)
    ->  join_name(Dir, Name, Joined),
        absolute_path(Joined, Abs)
    ;   absolute_path(Name, Abs)
    ).

% expand_file_spec(+Spec, -Abs, +Goal): the first expansion of Spec, made
% absolute.
expand_file_spec(Spec, Abs, Goal) :-
    expand_alias(Spec, 0, Paths, Goal),
    (   Paths = [Path|_],
        load_relative_name(Path, Abs0),
        Abs0 \== ''
    ->  Abs = Abs0
    ;   raise_exception(permission_error(Goal, 'find absolute path of', file, Spec, 0))
    ).

% resolve_open_file(+File, +Mode, -Kind, -Path, +Goal): the file that open,
% see and tell take for File: Kind user for user, else file with the
% expanded name; a file to read that does not exist gets the source suffix
% when that one exists.
resolve_open_file(user, _, user, user, _) :-
    !.
resolve_open_file(File, Mode, file, Path, Goal) :-
    expand_file_spec(File, Expanded, Goal),
    (   Mode == read
    ->  add_pl_suffix(Expanded, Path)
    ;   Path = Expanded
    ).

% ---------------------------------------------------------------------------
% absolute_file_name/2,3

absolute_file_name(Spec, Abs) :-
    Goal = absolute_file_name(Spec, Abs),
    (   absolute_file_name(Spec, Abs,
                           [ignore_underscores(true), file_type(prolog), access(exist),
                            file_errors(fail)],
                           Goal)
    ->  true
    ;   absolute_file_name(Spec, Abs, [], Goal)
    ).

absolute_file_name(Spec, Options, Abs) :-
    absolute_file_name(Spec, Abs, Options, absolute_file_name(Spec, Options, Abs)).

% absolute_file_name(?Spec, ?Abs, +Options, +Goal)
absolute_file_name(Spec, _, _, Goal) :-
    var(Spec),
    !,
    raise_exception(instantiation_error(Goal, 1)).
absolute_file_name(user, Abs, _, _) :-
    !,
    Abs = user.
absolute_file_name(Spec, Abs, Options, Goal) :-
    file_spec_arg(Spec, 1, Goal),
    (   var(Abs)
    ->  true
    ;   file_spec_arg(Abs, 3, Goal)
    ),
    must_be_proper_list(Options, 2, Goal),
    name_options(Options, Goal, options(false, _, false, none, first, error, false),
                 options(Underscores, Extensions0, _, Access, Solutions, FileErrors, Directory)),
    default_extensions(Extensions0, Extensions),
    access_flags(Access, Directory, Flags),
    expand_alias(Spec, 0, Paths, Goal),
    (   Solutions == all
    ->  found_name(Paths, Underscores, Extensions, Flags, Abs0),
        Abs = Abs0
    ;   found_name(Paths, Underscores, Extensions, Flags, Abs0)
    ->  Abs = Abs0
    ;   no_name_found(FileErrors, Spec, Goal)
    ).

% file_spec_arg(+X, +ArgPos, +Goal): user, an atom that names no standard
% stream, or Alias(Spec).
file_spec_arg(X, _, _) :-
    atom(X),
    \+ standard_stream_name(X),
    !.
file_spec_arg(X, ArgPos, Goal) :-
    compound(X),
    functor(X, Alias, 1),
    atom(Alias),
    arg(1, X, Inner),
    nonvar(Inner),
    !,
    file_spec_arg(Inner, ArgPos, Goal).
file_spec_arg(X, ArgPos, Goal) :-
    raise_exception(domain_error(Goal, ArgPos, file_specification, X, 0)).

standard_stream_name(user_input).
standard_stream_name(user_output).
standard_stream_name(user_error).

no_name_found(_, _, _) :-
    prolog_flag(fileerrors, off),
    !,
    fail.
no_name_found(fail, _, _) :-
    !,
    fail.
no_name_found(_, Spec, Goal) :-
    raise_exception(existence_error(Goal, 1, filename, Spec, 0)).

% The options, in the record
% options(IgnoreUnderscores, Extensions, IgnoreVersion, Access, Solutions,
%         FileErrors, Directory).
name_options([], _, R, R).
name_options([O|Os], Goal, R0, R) :-
    name_option(O, Goal, R0, R1),
    name_options(Os, Goal, R1, R).

name_option(O, Goal, _, _) :-
    var(O),
    !,
    raise_exception(instantiation_error(Goal, 2)).
name_option(ignore_underscores(V), Goal, options(_, E, IV, A, S, F, D),
            options(V, E, IV, A, S, F, D)) :-
    !,
    must_be_one_of(V, [true, false], 2, Goal).
name_option(extensions(L), Goal, options(U, _, IV, A, S, F, D),
            options(U, L, IV, A, S, F, D)) :-
    !,
    must_be_proper_list(L, 2, Goal),
    atoms_arg(L, Goal).
name_option(ignore_version(V), Goal, options(U, E, _, A, S, F, D),
            options(U, E, V, A, S, F, D)) :-
    !,
    must_be_one_of(V, [true, false], 2, Goal).
name_option(access(A), Goal, options(U, E, IV, _, S, F, D),
            options(U, E, IV, A, S, F, D)) :-
    !,
    access_arg(A, Goal).
name_option(solutions(S), Goal, options(U, E, IV, A, _, F, D),
            options(U, E, IV, A, S, F, D)) :-
    !,
    must_be_one_of(S, [first, all], 2, Goal).
name_option(file_errors(F), Goal, options(U, E, IV, A, S, _, D),
            options(U, E, IV, A, S, F, D)) :-
    !,
    must_be_one_of(F, [error, fail], 2, Goal).
name_option(file_type(T), Goal, options(U, _, IV, A, S, F, _),
            options(U, E, IV, A, S, F, D)) :-
    !,
    file_type_extensions(T, E, D, Goal).
name_option(O, Goal, _, _) :-
    raise_exception(domain_error(Goal, 2, absolute_file_name_option, O, 0)).

atoms_arg([], _).
atoms_arg([A|As], Goal) :-
    must_be_atom(A, 2, Goal),
    atoms_arg(As, Goal).

access_arg(A, Goal) :-
    atom(A),
    !,
    must_be_one_of(A, [read, write, append, exist, none], 2, Goal).
access_arg(A, Goal) :-
    must_be_proper_list(A, 2, Goal),
    access_list_arg(A, Goal).

access_list_arg([], _).
access_list_arg([A|As], Goal) :-
    must_be_one_of(A, [read, write, append, exist, none], 2, Goal),
    access_list_arg(As, Goal).

file_type_extensions(T, _, _, Goal) :-
    var(T),
    !,
    raise_exception(instantiation_error(Goal, 2)).
file_type_extensions(text, [''], false, _) :-
    !.
file_type_extensions(prolog, [pl, ''], false, _) :-
    !.
file_type_extensions(vof, [vof, ''], false, _) :-
    !.
file_type_extensions(foreign, [o, ''], false, _) :-
    !.
file_type_extensions(object, [o, ''], false, _) :-
    !.
file_type_extensions(executable, [Suffix, ''], false, _) :-
    !,
    dll_extension(Codes),
    atom_chars(Suffix, Codes).
file_type_extensions(directory, [''], true, _) :-
    !.
file_type_extensions(T, _, _, Goal) :-
    raise_exception(domain_error(Goal, 2,
                                 one_of([text, prolog, vof, object, executable, directory]),
                                 T, 0)).

default_extensions(E, ['']) :-
    var(E),
    !.
default_extensions([], ['']) :-
    !.
default_extensions(E, E).

% access_flags(+Access, +Directory, -Flags): the flags of the engine's
% access test (4 read, 8 may be created or written, 16 a directory), or
% none when nothing is tested.
access_flags(none, false, none) :-
    !.
access_flags(Access, Directory, Flags) :-
    (   atom(Access)
    ->  access_flag(Access, F0)
    ;   access_list_flags(Access, 0, F0)
    ),
    (   Directory == true
    ->  Flags is F0 \/ 16
    ;   Flags = F0
    ).

access_flag(read, 4).
access_flag(write, 8).
access_flag(append, 8).
access_flag(exist, 0).
access_flag(none, 0).

access_list_flags([], F, F).
access_list_flags([A|As], F0, F) :-
    access_flag(A, F1),
    F2 is F0 \/ F1,
    access_list_flags(As, F2, F).

% found_name(+Paths, +Underscores, +Extensions, +Flags, -Abs): the names
% that pass the access test, in order.
found_name(Paths, Underscores, Extensions, Flags, Abs) :-
    member_of(Path, Paths),
    load_relative_name(Path, Full),
    candidate_base(Full, Underscores, Base),
    candidate_name(Base, Extensions, Abs),
    access_granted(Abs, Flags).

member_of(X, [X|_]).
member_of(X, [_|Ys]) :-
    member_of(X, Ys).

candidate_base(Full, _, Full).
candidate_base(Full, true, Stripped) :-
    strip_base_underscores(Full, Stripped),
    Stripped \== Full.

% strip_base_underscores(+Path, -Stripped): every _ of the name after the
% last / removed.
strip_base_underscores(Path, Stripped) :-
    atom_chars(Path, Codes),
    split_last_slash(Codes, Dir, Base),
    drop_underscores(Base, Base1),
    append_codes(Dir, Base1, Codes1),
    atom_chars(Stripped, Codes1).

split_last_slash(Codes, Dir, Base) :-
    (   append_codes(Front, [0'/|Rest], Codes),
        \+ member_of(0'/, Rest)
    ->  append_codes(Front, [0'/], Dir),
        Base = Rest
    ;   Dir = [],
        Base = Codes
    ).

drop_underscores([], []).
drop_underscores([C|Cs], Ds) :-
    (   C =:= 0'_
    ->  Ds = Ds1
    ;   Ds = [C|Ds1]
    ),
    drop_underscores(Cs, Ds1).

% candidate_name(+Base, +Extensions, -Name): a name with a suffix as it is,
% else with each extension in turn.
candidate_name(Base, _, Base) :-
    has_suffix(Base),
    !.
candidate_name(Base, Extensions, Name) :-
    member_of(E, Extensions),
    with_extension(Base, E, Name).

has_suffix(Name) :-
    atom_chars(Name, Codes),
    split_last_slash(Codes, _, Base),
    member_of(0'., Base),
    !.

with_extension(Base, '', Base) :-
    !.
with_extension(Base, E, Name) :-
    atom_chars(E, ECodes),
    (   ECodes = [0'.|_]
    ->  Suffix = ECodes
    ;   Suffix = [0'.|ECodes]
    ),
    atom_chars(Base, BCodes),
    append_codes(BCodes, Suffix, Codes),
    atom_chars(Name, Codes).

access_granted(_, none) :-
    !.
access_granted(Name, Flags) :-
    test_file_access(Name, Flags, _, Status),
    Status =:= 0.
