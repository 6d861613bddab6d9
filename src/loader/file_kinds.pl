% file_kinds.pl: what a file is, which file a load takes, suffixes, file
% names, modification times and the errors of a bad file.
%
% The engine's classifier is_vof_file/2 answers a content code: -1 cannot
% be examined, 0 text, 1 a VOF file, 2 a saved state, 4 not a regular
% file, 5 binary but not VOF, 6 a directory, and a code above 255 (top
% bit cleared) a VOF file of another version or revision, its four bytes
% compared by the error. File names are atoms with "/" as the separator.
%
% Relies on loader_state.pl, expand_file_spec/3, absolute_file_name/3,
% absolute_path/2, prolog_flag/2, print_message/2, read_module_header/4,
% must_be_file_spec/3 and the stubs is_vof_file/2, file_timestamp/2,
% canread_file/2 and record_dep/3.

% ---- resolving the files of a load -----------------------------------------

% resolve_load_files(+Specs, -Paths, +Kind, +Module, +Goal)
resolve_load_files([], [], _, _, _) :-
    !.
resolve_load_files([S|Ss], [P|Ps], Kind, Module, Goal) :-
    !,
    resolve_one(S, P, Kind, Module, Goal),
    resolve_load_files(Ss, Ps, Kind, Module, Goal).
resolve_load_files(Spec, [P], Kind, Module, Goal) :-
    resolve_one(Spec, P, Kind, Module, Goal).

% resolve_load_file(+Spec, -Path, +Kind, +Goal)
resolve_load_file(Spec, Path, Kind, Goal) :-
    resolve_one(Spec, Path, Kind, user, Goal).

resolve_one(user, user, Kind, _, _) :-
    (   Kind == source
    ;   Kind == latest
    ),
    !.
resolve_one(Spec, Path, Kind, Module, Goal) :-
    (   on_exception(E, expand_file_spec(Spec, Expanded, Goal), expansion_failed(E))
    ->  file_status(Kind, Expanded, Path0, Module, Status),
        (   Status == ok
        ->  Path = Path0
        ;   raise_status_error(Status, Spec, Goal)
        )
    ;   raise_status_error(error, Spec, Goal)
    ).

% An expansion that finds no file name counts as a missing file; other
% errors of the expansion are passed on.
expansion_failed(permission_error(_, 'find absolute path of', file, _, _)) :-
    !,
    fail.
expansion_failed(E) :-
    raise_exception(E).

% file_status(+Kind, +Expanded, -Path, +Module, -Status)
file_status(Kind, Name, Path, _, Status) :-
    (   Kind == source
    ;   Kind == vof
    ),
    !,
    try_with_suffix(Kind, Name, Path, Status).
file_status(latest, Name, Path, Module, Status) :-
    !,
    latest_status(Name, Path, Module, Status).
file_status(Kind, Name, Path, _, Status) :-
    add_suffix(Kind, Name, Path),
    (   canread_file(Path, 1)
    ->  Status = ok
    ;   Status = error
    ).

latest_status(Name, Name, _, Status) :-
    is_source_name(Name),
    !,
    content_status(source, Name, Status).
latest_status(Name, Name, _, Status) :-
    is_vof_name(Name),
    !,
    content_status(vof, Name, Status).
latest_status(Name, Name, _, ok) :-
    content_status(source_or_vof, Name, ok),
    !.
latest_status(Name, Path, Module, Status) :-
    file_status(source, Name, P1, Module, S1),
    file_status(vof, Name, P2, Module, S2),
    (   S1 == ok,
        S2 == ok
    ->  Status = ok,
        newer_of_pair(P1, P2, Module, Path)
    ;   prefer_status(S1, S2, P1, P2, Status, Path)
    ).

% newer_of_pair(+Source, +Vof, +Module, -Path): the source when it is newer
% than the VOF file; else the VOF file when the load goes into user or the
% source is a module file; else the source.
newer_of_pair(Source, Vof, Module, Path) :-
    file_time(Source, TS),
    file_time(Vof, TV),
    (   TS > TV
    ->  Path = Source
    ;   Module == user
    ->  Path = Vof
    ;   read_module_header(Source, _, _, _)
    ->  Path = Vof
    ;   Path = Source
    ).

% try_with_suffix(+Kind, +Name, -Path, -Status)
try_with_suffix(Kind, Name, Path, Status) :-
    name_has_suffix(Name),
    !,
    Path = Name,
    content_status(Kind, Name, Status).
try_with_suffix(Kind, Name, Path, Status) :-
    content_status(Kind, Name, S1),
    (   S1 == ok
    ->  Path = Name,
        Status = ok
    ;   add_suffix(Kind, Name, P2),
        (   P2 == Name
        ->  Path = Name,
            Status = S1
        ;   content_status(Kind, P2, S2),
            prefer_status(S1, S2, Name, P2, Status, Path)
        )
    ).

% prefer_status(+S1, +S2, +P1, +P2, -Status, -Path)
prefer_status(S1, S2, P1, P2, S, P) :-
    prefer_first(S1, S2),
    !,
    S = S1,
    P = P1.
prefer_status(_, S2, _, P2, S2, P2).

prefer_first(ok, _) :- !.
prefer_first(_, ok) :- !, fail.
prefer_first(_, error) :- !.
prefer_first(error, _) :- !, fail.
prefer_first(_, not_a_file) :- !.
prefer_first(not_a_file, _) :- !, fail.
prefer_first(_, is_a_directory) :- !.
prefer_first(is_a_directory, _) :- !, fail.
prefer_first(wrong_version(C1), wrong_version(C2)) :- C1 == C2, !, fail.
prefer_first(_, _).

% content_status(+Kind, +File, -Status)
content_status(Kind, File, Status) :-
    content_code(File, Code),
    code_status(Code, Kind, Status).

content_code(user, 0) :- !.
content_code(-, 0) :- !.
content_code(File, Code) :-
    is_vof_file(File, Code).

version_code(Code) :-
    Code =\= -1,
    Code /\ 2147483647 > 255.

code_status(Code, Kind, Status) :-
    version_code(Code),
    !,
    (   Kind == source
    ->  Status = not_text
    ;   Status = wrong_version(Code)
    ).
code_status(Code, Kind, Status) :-
    code_row(Code, Vof, Source, Either),
    !,
    kind_column(Kind, Vof, Source, Either, Status).
code_status(_, _, error).

code_row(0, not_vof, ok, ok).
code_row(1, ok, not_text, ok).
code_row(2, ok, not_text, ok).
code_row(4, not_a_file, not_a_file, not_a_file).
code_row(5, not_vof, not_text, not_text).
code_row(6, is_a_directory, is_a_directory, is_a_directory).
code_row(-1, error, error, error).

kind_column(vof, S, _, _, S).
kind_column(source, _, S, _, S).
kind_column(source_or_vof, _, _, S, S).

% raise_status_error(+Status, +Spec, +Goal)
raise_status_error(not_vof, Spec, Goal) :-
    raise_exception(domain_error(Goal, 0, vof_file, Spec, 0)).
raise_status_error(not_text, Spec, Goal) :-
    raise_exception(domain_error(Goal, 0, text_file, Spec, 0)).
raise_status_error(wrong_version(C), Spec, Goal) :-
    B0 is C /\ 255,
    B1 is (C >> 8) /\ 255,
    B2 is (C >> 16) /\ 255,
    B3 is (C >> 24) /\ 255,
    (   B0 =\= B1
    ->  raise_exception(domain_error(Goal, 0, vof_ver(B1), '$culprit'(ver(B0, Spec)), 0))
    ;   raise_exception(domain_error(Goal, 0, vof_rev(B3), '$culprit'(rev(B2, Spec)), 0))
    ).
raise_status_error(not_a_file, Spec, Goal) :-
    raise_exception(domain_error(Goal, 0, proper_file, Spec, 0)).
raise_status_error(is_a_directory, Spec, Goal) :-
    raise_exception(domain_error(Goal, 0, proper_file, Spec, errno(1016))).
raise_status_error(error, Spec, Goal) :-
    (   prolog_flag(fileerrors, off)
    ->  fail
    ;   missing_file_name(Spec, Abs),
        raise_exception(existence_error(Goal, 0, file, Abs, errno(2)))
    ).
raise_status_error(non_existing_file_spec, Spec, Goal) :-
    raise_exception(domain_error(Goal, 0, file_search_path, Spec, 0)).
raise_status_error(not_absolutizable, Spec, Goal) :-
    raise_exception(existence_error(Goal, 0, file, Spec, 'Cannot expand relative filename')).
raise_status_error(Status, Spec, _) :-
    \+ known_status(Status),
    raise_exception(unknown_exception(Status, Spec)).

known_status(not_vof).
known_status(not_text).
known_status(wrong_version(_)).
known_status(not_a_file).
known_status(is_a_directory).
known_status(error).
known_status(non_existing_file_spec).
known_status(not_absolutizable).

% missing_file_name(+Spec, -Abs): the absolute name of a file that was not
% found; the specification itself when it cannot be made absolute.
missing_file_name(Spec, Abs) :-
    (   on_exception(_, absolute_file_name(Spec, [access(none)], Abs0), fail)
    ->  Abs = Abs0
    ;   Abs = Spec
    ).

% suffix_kind(+File, -Ext): pl or vof by the file's contents.
suffix_kind(user, pl) :- !.
suffix_kind(-, pl) :- !.
suffix_kind(File, Ext) :-
    is_vof_file(File, Code),
    (   version_code(Code)
    ->  print_message(warning, vof_version(File)),
        fail
    ;   code_suffix(Code, Ext)
    ).

code_suffix(0, pl).
code_suffix(4, pl).
code_suffix(5, pl).
code_suffix(6, pl).
code_suffix(1, vof).
code_suffix(2, vof).

% ---- modification times --------------------------------------------------------

% file_time(+File, -Time): the modification time of File; 0 for user and
% for a file whose time cannot be read (after a warning).
file_time(File, Time) :-
    file_time_status(File, Status, Time0),
    (   Status == ok
    ->  Time = Time0
    ;   Status = errno(E),
        print_message(warning, permission_error(0, 'get the time stamp of', file, File, errno(E))),
        Time = 0
    ).

% file_time_status(+File, -Status, -Time): Status ok and the time, or
% errno(E) and Time 0. The engine answers an error as a negative number;
% the status keeps it apart from the time.
file_time_status(user, ok, 0) :- !.
file_time_status(File, Status, Time) :-
    file_timestamp(File, T),
    (   T >= 0
    ->  Status = ok,
        Time = T
    ;   E is -T,
        Status = errno(E),
        Time = 0
    ).

% ---- suffixes ----------------------------------------------------------------------

% has_suffix(+Suffix, +File): the text of File ends with Suffix.
has_suffix(Suffix, File) :-
    atom_chars(Suffix, S),
    atom_chars(File, F),
    codes_end_with(F, S).

codes_end_with(F, S) :-
    length(F, LF),
    length(S, LS),
    Skip is LF - LS,
    Skip >= 0,
    drop_codes(Skip, F, S).

drop_codes(0, L, L) :- !.
drop_codes(N, [_|L], R) :-
    N1 is N - 1,
    drop_codes(N1, L, R).

is_source_name(File) :-
    has_suffix('.pl', File).

is_vof_name(File) :-
    has_suffix('.vof', File).

kind_suffix(source, '.pl').
kind_suffix(vof, '.vof').
kind_suffix(object, '.o').
kind_suffix(executable, '.so').

% name_has_suffix(+Name): a "." after the last "/".
name_has_suffix(Name) :-
    atom_chars(Name, Cs),
    after_last_slash(Cs, Base),
    name_code_member(46, Base).

after_last_slash(Cs, Base) :-
    after_last_slash(Cs, Cs, Base).

after_last_slash([], B, B).
after_last_slash([C|Cs], B0, B) :-
    (   C =:= 0'/
    ->  after_last_slash(Cs, Cs, B)
    ;   after_last_slash(Cs, B0, B)
    ).

name_code_member(C, [D|Ds]) :-
    (   C =:= D
    ->  true
    ;   name_code_member(C, Ds)
    ).

% add_suffix(+Kind, +File, -Path)
add_suffix(Kind, File, Path) :-
    kind_suffix(Kind, Suffix),
    !,
    (   \+ name_has_suffix(File)
    ->  concat_atoms([File, Suffix], Path)
    ;   (Kind == object ; Kind == executable)
    ->  Path = File
    ;   strip_known_suffix(File, Base)
    ->  concat_atoms([Base, Suffix], Path)
    ;   Path = File
    ).
add_suffix(_, File, File).

% strip_known_suffix(+File, -Base): File without a trailing ".pl" or
% ".vof"; fails for other names.
strip_known_suffix(File, Base) :-
    (   strip_suffix('.pl', File, Base)
    ->  true
    ;   strip_suffix('.vof', File, Base)
    ).

strip_suffix(Suffix, File, Base) :-
    has_suffix(Suffix, File),
    atom_chars(File, F),
    atom_chars(Suffix, S),
    length(F, LF),
    length(S, LS),
    Keep is LF - LS,
    take_codes(Keep, F, B),
    atom_chars(Base, B).

take_codes(0, _, []) :- !.
take_codes(N, [C|Cs], [C|Bs]) :-
    N1 is N - 1,
    take_codes(N1, Cs, Bs).

% strip_vof_suffix(vof, +File, -Base)
strip_vof_suffix(vof, File, Base) :-
    (   strip_suffix('.vof', File, B)
    ->  Base = B
    ;   Base = File
    ).

% same_base(+A, +B): the two names without ".pl" or ".vof" are equal.
same_base(A, B) :-
    base_of(A, BA),
    base_of(B, BB),
    BA == BB.

base_of(F, B) :-
    (   strip_known_suffix(F, B0)
    ->  B = B0
    ;   B = F
    ).

% ---- names -------------------------------------------------------------------------

% file_base_name(+Path, -Base): the text after the last "/".
file_base_name(Path, Base) :-
    atom_chars(Path, Cs),
    after_last_slash(Cs, B),
    atom_chars(Base, B).

% directory_part(+Path, -Dir): the text before the last "/"; "/" for a
% file in the root; '' without any "/".
directory_part(Path, Dir) :-
    atom_chars(Path, Cs),
    (   before_last_slash(Cs, D)
    ->  (   D == []
        ->  Dir = '/'
        ;   atom_chars(Dir, D)
        )
    ;   Dir = ''
    ).

before_last_slash(Cs, D) :-
    last_slash_at(Cs, 0, -1, At),
    At >= 0,
    take_codes(At, Cs, D).

last_slash_at([], _, At, At).
last_slash_at([C|Cs], I, At0, At) :-
    I1 is I + 1,
    (   C =:= 0'/
    ->  last_slash_at(Cs, I1, I, At)
    ;   last_slash_at(Cs, I1, At0, At)
    ).

% join_path(+Dir, +Components, -Path)
join_path('.', Components, Path) :-
    !,
    real_components(Components, Cs),
    slash_joined(Cs, Parts),
    concat_atoms(Parts, Path).
join_path(Dir, Components, Path) :-
    real_components(Components, Cs),
    dir_joined(Cs, Dir, Parts),
    concat_atoms([Dir|Parts], Path).

real_components([], []).
real_components([C|Cs], Rs) :-
    (   (C == '' ; C == '.')
    ->  real_components(Cs, Rs)
    ;   Rs = [C|Rs1],
        real_components(Cs, Rs1)
    ).

dir_joined([], _, []).
dir_joined([C|Cs], _, ['/', C|Ps]) :-
    dir_joined(Cs, x, Ps).

slash_joined([], []).
slash_joined([C], [C]) :- !.
slash_joined([C|Cs], [C, '/'|Ps]) :-
    slash_joined(Cs, Ps).

% absolute_in_load_directory(+Name, -Abs)
absolute_in_load_directory(Name, Abs) :-
    (   atom_chars(Name, [0'/|_])
    ->  absolute_path(Name, Abs)
    ;   current_load_directory(Dir),
        Dir \== ''
    ->  join_path(Dir, [Name], Joined),
        absolute_path(Joined, Abs)
    ;   absolute_path(Name, Abs)
    ).

% concat_atoms(+Atoms, -Atom)
concat_atoms(Atoms, Atom) :-
    atoms_codes(Atoms, Codes),
    atom_chars(Atom, Codes).

atoms_codes([], []).
atoms_codes([A|As], Codes) :-
    atom_chars(A, C),
    atoms_codes(As, Rest),
    codes_then(C, Rest, Codes).

codes_then([], L, L).
codes_then([C|Cs], L, [C|Rs]) :-
    codes_then(Cs, L, Rs).

% strip_underscores(+Atom, -Atom2): every "_" removed.
strip_underscores(Atom, Atom2) :-
    atom_chars(Atom, Cs),
    no_underscores(Cs, Ds),
    atom_chars(Atom2, Ds).

no_underscores([], []).
no_underscores([C|Cs], Ds) :-
    (   C =:= 0'_
    ->  no_underscores(Cs, Ds)
    ;   Ds = [C|Ds1],
        no_underscores(Cs, Ds1)
    ).

% ---- how a file was named ---------------------------------------------------------

% load_spec_origin(+Spec, -RelSpec, -Dir)
load_spec_origin(Spec, Spec, '') :-
    atom(Spec),
    atom_chars(Spec, [0'-|_]),
    !.
load_spec_origin(Spec, RelSpec, Dir) :-
    atom(Spec),
    atom_chars(Spec, [0'/|_]),
    !,
    loading_file(Outer, _),
    (   relative_spec(Spec, Outer, R, D)
    ->  RelSpec = R,
        (   atom(R),
            atom_chars(R, [0'/|_])
        ->  Dir = D
        ;   Dir = ''
        )
    ;   RelSpec = Spec,
        current_load_directory(Dir)
    ).
load_spec_origin(Spec, Spec, '').

% relative_spec(+Spec, +Outer, -R, -D)
relative_spec(Spec, Outer, R, D) :-
    atom(Spec),
    !,
    directory_part(Outer, Dir0),
    (   Dir0 == ''
    ->  R = Spec,
        current_load_directory(D)
    ;   join_path(Dir0, [Spec], R),
        innermost_stack_dir(D)
    ).
relative_spec(Spec, Outer, R, D) :-
    must_be_file_spec(Spec, 0, relative_spec(Spec)),
    Spec =.. [Alias, S],
    relative_spec(S, Outer, R1, D),
    R =.. [Alias, R1].

innermost_stack_dir(D) :-
    (   loader_data:loadcode_stack(_, _, _, D0, _)
    ->  D = D0
    ;   D = ''
    ).

% dependency_kind_code(?Kind, ?Code)
dependency_kind_code(vof, 1).
dependency_kind_code(object, 2).
dependency_kind_code(library, 3).
dependency_kind_code(executable, 4).

% record_dependency(+Kind, +RelSpec, +Dir): the dependency goes to the
% engine's list, written into the next VOF file.
record_dependency(Kind, RelSpec, Dir) :-
    dependency_kind_code(Kind, Code),
    record_dep(Code, RelSpec, Dir).
