% foreign_files.pl: foreign code loading and linking. C, Fortran and
% Pascal functions become Prolog predicates: load_foreign_files/2 links
% object files and libraries into a new shared library and opens it,
% load_foreign_executable/1 opens a shared library that exists already.
% The user's declarations in the calling module (foreign_file/2,
% foreign/2,3) say which functions a file provides and how each maps to a
% predicate; they are checked, every function is looked up and its call
% handle kept in opstream_data:foreign_handle/2 (an entry, once made, is
% never replaced), and a foreign stub is compiled for each predicate. The
% VOF loader loads the foreign dependencies of a VOF file the same way.
%
% Handles: a library is the small handle dlopen/3 gives, a function the
% call handle dlsym/3 gives; neither is a native pointer, and a stub whose
% handle names no loaded function raises the lost-function error.
%
% Link names: a win32 function f with two parameters besides its result
% has the link name 'f@8'; the lookup cuts the name at "@", so it finds
% the C function f. Every other language's link name is the function name.
%
% The public predicates are in module foreign, the parts shared with the
% VOF loader in system.
%
% Relies on the loader (resolve_load_file/4, load_spec_origin/3,
% load_depth/1, current_load_directory/1, the modsys_data table
% foreign_file_loaded/6), the checkers (must_be_file_spec/3),
% strip_bound_module/4, compile_foreign/3 (the code store), print_message/2,
% restore/1, the stubs dlopen/3 and dlsym/3 (module foreign) and the
% linker's stubs foreign_link_clear/0, foreign_link_add/3 and
% foreign_link_open/1.

% ---- loading ---------------------------------------------------------------------

% load_foreign_object_files(+Files, +Libraries): load_foreign_files/2.
load_foreign_object_files(Files, Libraries) :-
    strip_bound_module(Files, user, Module, Plain),
    Goal = load_foreign_files(Module:Plain, Libraries),
    (   is_list(Plain)
    ->  Specs = Plain
    ;   Specs = [Plain]
    ),
    new_object_files(Specs, Goal, NewSpecs, NewPaths, AllPaths),
    resolve_libraries(Libraries, Goal, LibSpecs, LibPaths),
    link_and_load(NewSpecs, NewPaths, LibPaths, Module, Goal),
    record_foreign_files(Specs, AllPaths, object, Module),
    record_foreign_files(LibSpecs, LibPaths, library, Module).

% new_object_files(+Specs, +Goal, -NewSpecs, -NewPaths, -AllPaths): the
% object files resolved; those loaded already (other than by a VOF file)
% are left out of NewSpecs and NewPaths.
new_object_files([], _, [], [], []).
new_object_files([S|Ss], Goal, NewSpecs, NewPaths, [P|Ps]) :-
    must_be_file_spec(S, 1, Goal),
    resolve_load_file(S, P, object, Goal),
    (   foreign_file_loaded_by(P, LoadKind),
        LoadKind \== vof
    ->  NewSpecs = NewSpecs1,
        NewPaths = NewPaths1
    ;   NewSpecs = [S|NewSpecs1],
        NewPaths = [P|NewPaths1]
    ),
    new_object_files(Ss, Goal, NewSpecs1, NewPaths1, Ps).

foreign_file_loaded_by(Path, LoadKind) :-
    modsys_data:foreign_file_loaded(Path, _, _, _, _, LoadKind),
    !.

% resolve_libraries(+Libraries, +Goal, -Specs, -Paths): a linker option
% (an atom starting with "-") passes as it is.
resolve_libraries(Libraries, Goal, _, _) :-
    var(Libraries),
    !,
    raise_exception(instantiation_error(Goal, 2)).
resolve_libraries(Libraries, Goal, _, _) :-
    \+ is_list(Libraries),
    !,
    raise_exception(type_error(Goal, 2, list, Libraries)).
resolve_libraries([], _, [], []).
resolve_libraries([L|Ls], Goal, [L|Ss], [P|Ps]) :-
    (   linker_option(L)
    ->  P = L
    ;   must_be_file_spec(L, 2, Goal),
        resolve_load_file(L, P, library, Goal)
    ),
    resolve_libraries(Ls, Goal, Ss, Ps).

linker_option(L) :-
    atom(L),
    atom_chars(L, [0'-|_]).

% record_foreign_files(+Specs, +Paths, +Kind, +Module)
record_foreign_files([], [], _, _).
record_foreign_files([S|Ss], [P|Ps], Kind, Module) :-
    load_spec_origin(S, RelSpec, Dir),
    retractall(modsys_data:foreign_file_loaded(P, _, _, _, Kind, _)),
    assertz(modsys_data:foreign_file_loaded(P, RelSpec, Dir, Module, Kind, dynamic)),
    record_foreign_files(Ss, Ps, Kind, Module).

% link_and_load(+Specs, +Paths, +LibPaths, +Module, +Goal): the declared
% functions of the object files Specs (at Paths) linked with the libraries
% into a shared library, opened, and their predicates made. A failure is
% reported (foreign_load_failed/2) and fails.
link_and_load([], [], _, _, _) :-
    !.
link_and_load(Specs, Paths, LibPaths, Module, Goal) :-
    (   link_and_load_steps(Specs, Paths, LibPaths, Module, Goal)
    ->  true
    ;   load_depth(Depth),
        print_message(warning, foreign_load_failed(Paths, Depth)),
        fail
    ).

link_and_load_steps(Specs, Paths, LibPaths, Module, Goal) :-
    checked_declarations(Specs, Module, Goal, Decls),
    decl_link_names(Decls, Names),
    guarded_foreign_step(build_and_open(Names, Paths, LibPaths, NotFound), Goal),
    bind_lost_functions(NotFound),
    make_foreign_predicates(Decls, Module),
    announce_foreign_files(Paths).

% load_foreign_shared_library(+File): load_foreign_executable/1.
load_foreign_shared_library(File) :-
    strip_bound_module(File, user, Module, Plain),
    Goal = load_foreign_executable(Module:Plain),
    must_be_file_spec(Plain, 1, Goal),
    resolve_load_file(Plain, Path, executable, Goal),
    (   shared_library_steps(Plain, Path, Module, Goal)
    ->  true
    ;   load_depth(Depth),
        print_message(warning, load_shared_failed(Depth)),
        fail
    ).

shared_library_steps(Plain, Path, Module, Goal) :-
    checked_declarations([Plain], Module, Goal, Decls),
    decl_link_names(Decls, Names),
    guarded_foreign_step(open_and_look_up(Path, Names, NotFound), Goal),
    bind_lost_functions(NotFound),
    make_foreign_predicates(Decls, Module),
    announce_foreign_files([Path]),
    record_foreign_files([Plain], [Path], executable, Module).

% ---- building and opening ---------------------------------------------------------

% build_and_open(+Names, +Objects, +Libraries, -NotFound): the objects and
% libraries linked into a shared library exporting Names and opened; the
% names without a handle looked up. Without object files nothing is built
% and every name counts as not found.
build_and_open(Names, [], _, Names) :-
    !.
build_and_open(Names, Objects, Libraries, NotFound) :-
    foreign_link_clear,
    add_link_items(Objects, object),
    add_link_items(Libraries, library),
    add_link_items(Names, export),
    foreign_link_open(Library),
    (   Library > 0
    ->  look_up_functions(Names, Library, NotFound)
    ;   link_failure_error(Library, Error),
        raise_exception(Error)
    ).

add_link_items([], _).
add_link_items([T|Ts], Kind) :-
    link_item_code(Kind, T, Code),
    foreign_link_add(Code, T, Added),
    (   Added =:= 1
    ->  true
    ;   raise_exception(domain_error(foreign_link(T), 1, foreign_link_item, T, 0))
    ),
    add_link_items(Ts, Kind).

link_item_code(object, _, 0).
link_item_code(library, T, Code) :-
    (   linker_option(T)
    ->  Code = 2
    ;   Code = 1
    ).
link_item_code(export, _, 3).

% link_failure_error(+Code, -Error): the error of a failed link (the
% linker has printed why on standard error).
link_failure_error(-2, system_error('Foreign interface, cannot make a private directory for the link')).
link_failure_error(-3, system_error('Foreign interface, cannot start "cc"')).
link_failure_error(-4, system_error('Foreign interface, call to "cc" failed (object files must be compiled with -fPIC)')).
link_failure_error(-5, system_error('Foreign interface, cannot open the linked library')).
link_failure_error(-1, system_error('Foreign interface, no object file to link')).

% open_and_look_up(+Path, +Names, -NotFound)
open_and_look_up(Path, Names, NotFound) :-
    foreign:dlopen(Path, 0, Library),
    (   Library > 0
    ->  look_up_functions(Names, Library, NotFound)
    ;   raise_exception(existence_error(load_foreign_executable(Path), 1, shared_library, Path, 0))
    ).

% look_up_functions(+Names, +Library, -NotFound): every name without a
% foreign_handle/2 entry looked up in Library; found ones recorded.
look_up_functions([], _, []).
look_up_functions([N|Ns], Library, NotFound) :-
    (   opstream_data:foreign_handle(N, _)
    ->  NotFound = NotFound1
    ;   foreign:dlsym(Library, N, Function),
        Function =\= 0
    ->  assertz(opstream_data:foreign_handle(N, Function)),
        NotFound = NotFound1
    ;   NotFound = [N|NotFound1]
    ),
    look_up_functions(Ns, Library, NotFound1).

% bind_lost_functions(+Names): each name is reported (foreign_undef/1) and
% bound to the lost-function entry, which raises an error when called.
bind_lost_functions([]).
bind_lost_functions([N|Ns]) :-
    print_message(warning, foreign_undef(N)),
    bind_lost_function(N),
    bind_lost_functions(Ns).

% bind_lost_function(+Name): Name's handle is the lost-function entry's
% (or 0, which names no function and raises the same error).
bind_lost_function(N) :-
    (   opstream_data:foreign_handle('VI_lost_foreign_function', Lost)
    ->  true
    ;   Lost = 0
    ),
    assertz(opstream_data:foreign_handle(N, Lost)).

% guarded_foreign_step(+Step, +Goal): an existence, domain, permission,
% resource or system error of Step is printed as a warning naming Goal;
% any other exception is dropped; either way the step fails.
guarded_foreign_step(Step, Goal) :-
    on_exception(E, Step, foreign_step_failed(E, Goal)).

foreign_step_failed(E, Goal) :-
    (   reported_error(E, Goal, Warning)
    ->  print_message(warning, Warning)
    ;   true
    ),
    fail.

reported_error(system_error(M), _, system_error(M)).
reported_error(resource_error(_, A, R), Goal, resource_error(Goal, A, R)).
reported_error(existence_error(_, _, T, C, M), Goal, existence_error(Goal, 0, T, C, M)).
reported_error(domain_error(_, _, D, C, M), Goal, domain_error(Goal, 0, D, C, M)).
reported_error(permission_error(_, _, O, C, M), Goal, permission_error(Goal, 0, O, C, M)).

% make_foreign_predicates(+Decls, +Module)
make_foreign_predicates([], _).
make_foreign_predicates([foreign_decl(F, Lang, Spec, LinkName)|Ds], Module) :-
    (   Lang == win32
    ->  compile_foreign(foreign(LinkName, c), Spec, Module)
    ;   compile_foreign(foreign(F, Lang), Spec, Module)
    ),
    make_foreign_predicates(Ds, Module).

announce_foreign_files(Paths) :-
    load_depth(Depth),
    announce_foreign_files(Paths, Depth).

announce_foreign_files([], _).
announce_foreign_files([P|Ps], Depth) :-
    print_message(informational, foreign_file_loaded(Depth, P)),
    announce_foreign_files(Ps, Depth).

% ---- declarations ----------------------------------------------------------------

% checked_declarations(+Specs, +Module, +Goal, -Decls): the declarations of
% every file spec; every problem is printed as a warning, and then the
% check fails.
checked_declarations(Specs, Module, Goal, Decls) :-
    foreign_declarations(Specs, Module, Goal, Decls, Errors),
    print_foreign_warnings(Errors),
    Errors == [].

print_foreign_warnings([]).
print_foreign_warnings([E|Es]) :-
    print_message(warning, E),
    print_foreign_warnings(Es).

% foreign_declarations(+Specs, +Module, +Goal, -Decls, -Errors): Decls
% holds foreign_decl(Function, Language, PredSpec, LinkName) for every
% function declared well, Errors the error terms of the others, in order.
foreign_declarations([], _, _, [], []).
foreign_declarations([F|Fs], Module, Goal, Decls, Errors) :-
    file_declarations(F, Module, Goal, Decls, Decls1, Errors, Errors1),
    foreign_declarations(Fs, Module, Goal, Decls1, Errors1).

file_declarations(F, Module, Goal, Decls, Decls0, Errors, Errors0) :-
    (   user_declaration(Module, foreign_file(F, Functions))
    ->  function_list_errors(Functions, Goal, Errors, Errors1),
        (   Errors == Errors1
        ->  function_declarations(Functions, Module, Goal, Decls, Decls0, Errors1, Errors0)
        ;   Decls = Decls0,
            Errors1 = Errors0
        )
    ;   Decls = Decls0,
        Errors = [existence_error(Goal, 1, clause, foreign_file(F, _), 0)|Errors0]
    ).

% user_declaration(+Module, +Term): the first clause of a declaration in
% the user's module; fails when there is none (or no such procedure).
user_declaration(Module, Term) :-
    on_exception(_, call(Module:Term), fail),
    !.

% function_list_errors(?Functions, +Goal, -Errors, ?Errors0)
function_list_errors(Functions, Goal, [instantiation_error(Goal, 2)|Es], Es) :-
    var(Functions),
    !.
function_list_errors(Functions, Goal, Errors, Es) :-
    list_state(Functions, State),
    list_state_errors(State, Functions, Goal, Errors, Es).

list_state(L, partial) :-
    var(L),
    !.
list_state([], list) :-
    !.
list_state([X|Xs], State) :-
    !,
    list_state(Xs, State0),
    (   var(X),
        State0 == list
    ->  State = unbound_element
    ;   State = State0
    ).
list_state(_, not_list).

list_state_errors(list, _, _, Es, Es).
list_state_errors(unbound_element, Fs, Goal, [instantiation_error(Goal, 2), type_error(Goal, 2, list, Fs)|Es], Es).
list_state_errors(partial, Fs, Goal, [type_error(Goal, 2, list, Fs)|Es], Es).
list_state_errors(not_list, Fs, Goal, [type_error(Goal, 2, list, Fs)|Es], Es).

function_declarations([], _, _, Ds, Ds, Es, Es).
function_declarations([Name|Names], Module, Goal, Ds, Ds0, Es, Es0) :-
    function_declaration(Name, Module, Goal, Ds, Ds1, Es, Es1),
    function_declarations(Names, Module, Goal, Ds1, Ds0, Es1, Es0).

function_declaration(Name, _, Goal, Ds, Ds, [type_error(Goal, 2, atom, Name)|Es], Es) :-
    \+ atom(Name),
    !.
function_declaration(Name, Module, Goal, Ds, Ds0, Es, Es0) :-
    (   user_declaration(Module, foreign(Name, Lang, Spec))
    ->  Decl = foreign(Name, Lang, Spec)
    ;   user_declaration(Module, foreign(Name, Spec))
    ->  Decl = foreign(Name, Spec),
        Lang = c
    ;   Decl = none
    ),
    declaration_errors(Decl, Name, Lang, Spec, Goal, Es, Es1),
    (   Es == Es1
    ->  foreign_link_name(Name, Lang, Spec, LinkName),
        Ds = [foreign_decl(Name, Lang, Spec, LinkName)|Ds0]
    ;   Ds = Ds0
    ),
    Es1 = Es0.

declaration_errors(none, Name, _, _, Goal, [existence_error(Goal, 1, clause, foreign(Name, _, _), 0)|Es], Es) :-
    !.
declaration_errors(Decl, _, Lang, Spec, Goal, Es, Es0) :-
    (   language_error(Lang, Goal, E)
    ->  Es = [E|Es0]
    ;   spec_errors(Decl, Lang, Spec, Es, Es0)
    ).

% language_error(?Lang, +Goal, -Error): fails for a valid language.
language_error(Lang, Goal, type_error(Goal, 2, atom, Lang)) :-
    \+ atom(Lang),
    !.
language_error(Lang, Goal, domain_error(Goal, 2, one_of([c, fortran, pascal, win32]), Lang, 0)) :-
    \+ valid_foreign_language(Lang).

% valid_foreign_language(?L): the languages, in this order.
valid_foreign_language(c).
valid_foreign_language(fortran).
valid_foreign_language(pascal).
valid_foreign_language(win32).

% spec_errors(+Decl, +Lang, ?Spec, -Errors, ?Errors0): the errors of a
% predicate specification and its parameters.
spec_errors(Decl, _, Spec, [type_error(Decl, N, callable, Spec)|Es], Es) :-
    \+ callable(Spec),
    !,
    functor(Decl, _, N).
spec_errors(Decl, Lang, Spec, Es, Es0) :-
    functor(Decl, _, N),
    Spec =.. [_|Args],
    parameter_errors(Args, Decl, N, Lang, none, Es, Es0).

parameter_errors([], _, _, _, _, Es, Es).
parameter_errors([A|As], Decl, N, Lang, Result, Es, Es0) :-
    parameter_error(A, Decl, N, Lang, Result, Result1, Es, Es1),
    parameter_errors(As, Decl, N, Lang, Result1, Es1, Es0).

% parameter_error(?A, +Decl, +N, +Lang, +Result0, -Result, -Es, ?Es0):
% Result is the first result parameter seen so far (none before one).
parameter_error(A, Decl, N, _, R, R, [instantiation_error(Decl, N)|Es], Es) :-
    var(A),
    !.
parameter_error(A, Decl, N, Lang, R0, R, Es, Es0) :-
    parameter_mode(A, Mode, T),
    !,
    (   Mode == result,
        R0 \== none
    ->  R = R0,
        Es = [consistency_error(Decl, R0, A, 'only one result parameter may be specified')|Es0]
    ;   (   Mode == result
        ->  R = A
        ;   R = R0
        ),
        type_errors(T, Mode, A, Decl, N, Lang, Es, Es0)
    ).
parameter_error(A, Decl, N, _, R, R, [type_error(Decl, N, 'foreign parameter specification', A)|Es], Es).

parameter_mode(+T, input, T).
parameter_mode(-T, output, T).
parameter_mode([-T], result, T).

type_errors(T, Mode, _, _, _, Lang, Es, Es) :-
    valid_parameter_type(T, Lang, Mode),
    !.
type_errors(T, _, A, Decl, _, Lang, [context_error(Decl, language(Lang), argspec(A))|Es], Es) :-
    valid_parameter_type(T, _, _),
    !.
type_errors(T, _, _, Decl, N, _, [type_error(Decl, N, 'foreign parameter type', T)|Es], Es).

% valid_parameter_type(?Type, ?Lang, ?Mode): `*` and an unbound type are
% never valid.
valid_parameter_type(T, _, _) :-
    var(T),
    !,
    fail.
valid_parameter_type(T, Lang, Mode) :-
    parameter_type(T, Langs, Modes),
    valid_foreign_language(Lang),
    in_list_of(Lang, Langs),
    parameter_mode(_, Mode, _),
    in_list_of(Mode, Modes).

parameter_type(integer, all, all).
parameter_type(float, all, all).
parameter_type(single, all, all).
parameter_type(double, all, all).
parameter_type(atom, all, all).
parameter_type(address, all, all).
parameter_type(term, all, all).
parameter_type(address(T), all, all) :-
    atom(T).
parameter_type(string, [c, win32], all).
parameter_type(string(N), [fortran], all) :-
    integer(N).
parameter_type(string(N), [pascal], [input, output]) :-
    integer(N).

in_list_of(_, all) :-
    !.
in_list_of(X, [Y|Ys]) :-
    (   X == Y
    ->  true
    ;   in_list_of(X, Ys)
    ).

% foreign_link_name(+Function, +Lang, +Spec, -LinkName): win32 functions
% carry "@" and four times the number of their parameters other than the
% result.
foreign_link_name(F, win32, Spec, LinkName) :-
    !,
    Spec =.. [_|Args],
    stack_parameters(Args, 0, K),
    Bytes is 4 * K,
    number_codes(Bytes, Digits),
    atom_chars(Suffix, [0'@|Digits]),
    concat_atoms([F, Suffix], LinkName).
foreign_link_name(F, _, _, F).

stack_parameters([], K, K).
stack_parameters([A|As], K0, K) :-
    (   A = [_]
    ->  K1 = K0
    ;   K1 is K0 + 1
    ),
    stack_parameters(As, K1, K).

decl_link_names([], []).
decl_link_names([foreign_decl(_, _, _, L)|Ds], [L|Ls]) :-
    decl_link_names(Ds, Ls).

% ---- the foreign dependencies of a VOF file ----------------------------------------------

% load_vof_foreign_dependencies(+Syms, +Deps, +Record): the shared
% libraries a VOF file depends on are opened one at a time, then its
% object files are linked with its libraries into one shared library and
% opened; the file's foreign symbols Syms are looked up in each. Deps is
% foreign_dependencies(ObjSpecs, ObjNames, LibSpecs, LibNames, ExeSpecs,
% ExeNames), each list in the order the files were recorded. A dependency
% that fails is reported with every file not yet loaded
% (foreign_load_failed/2) and the rest is skipped; the caller binds the
% symbols still without a handle to the lost-function entry.
load_vof_foreign_dependencies(Syms, Deps, Record) :-
    Deps = foreign_dependencies(OS, ON, LS, LN, ES, EN),
    arg(7, Record, Silent),
    load_depth(Depth),
    vof_shared_libraries(ES, EN, Syms, Silent, Depth, Failed),
    (   Failed \== []
    ->  join_lists(OS, LS, Rest),
        join_lists(Failed, Rest, Remaining),
        print_message(warning, foreign_load_failed(Remaining, Depth))
    ;   OS == []
    ->  true
    ;   vof_guarded(vof_link_objects(OS, ON, LS, LN, Syms, Silent, Depth))
    ->  true
    ;   join_lists(OS, LS, Remaining),
        print_message(warning, foreign_load_failed(Remaining, Depth))
    ).

% vof_shared_libraries(+Specs, +Names, +Syms, +Silent, +Depth, -Failed):
% Failed is [] when every library was loaded, else the specs from the
% first that could not be.
vof_shared_libraries([], _, _, _, _, []).
vof_shared_libraries([S|Ss], Names, Syms, Silent, Depth, Failed) :-
    vof_first_name(Names, N, Names1),
    (   vof_guarded(vof_shared_library(S, N, Syms, Silent, Depth))
    ->  vof_shared_libraries(Ss, Names1, Syms, Silent, Depth, Failed)
    ;   Failed = [S|Ss]
    ).

vof_shared_library(S, _, _, _, _) :-
    modsys_data:foreign_file_loaded(_, S, _, _, executable, LoadKind),
    LoadKind \== vof,
    !.
vof_shared_library(S, N, Syms, Silent, Depth) :-
    vof_dependency_path(S, N, executable, P),
    open_and_look_up(P, Syms, _),
    vof_record_foreign([S], [P], executable),
    vof_announce(Silent, Depth, P).

vof_link_objects(OS, ON, LS, LN, Syms, Silent, Depth) :-
    vof_dependency_paths(OS, ON, object, OPs),
    vof_dependency_paths(LS, LN, library, LPs),
    build_and_open(Syms, OPs, LPs, _),
    vof_record_foreign(OS, OPs, object),
    vof_record_foreign(LS, LPs, library),
    vof_announce_all(OPs, Silent, Depth).

vof_dependency_paths([], _, _, []).
vof_dependency_paths([S|Ss], Names, Kind, [P|Ps]) :-
    vof_first_name(Names, N, Names1),
    vof_dependency_path(S, N, Kind, P),
    vof_dependency_paths(Ss, Names1, Kind, Ps).

% vof_dependency_path(+Spec, +Name, +Kind, -Path): the recorded name when
% the file is there, else the file specification resolved; a linker option as it is.
vof_dependency_path(S, _, library, S) :-
    linker_option(S),
    !.
vof_dependency_path(_, N, _, N) :-
    atom(N),
    N \== '',
    canread_file(N, 1),
    !.
vof_dependency_path(S, _, Kind, P) :-
    resolve_load_file(S, P, Kind, 0).

vof_first_name([N|Ns], N, Ns) :-
    !.
vof_first_name([], '', []).

% vof_record_foreign(+Specs, +Paths, +Kind): the dependencies recorded as
% loaded by the file being loaded.
vof_record_foreign([], [], _).
vof_record_foreign([S|Ss], [P|Ps], Kind) :-
    load_spec_origin(S, RelSpec, Dir),
    record_loaded_by(P, S, Kind, RelSpec, Dir),
    retractall(modsys_data:foreign_file_loaded(P, _, _, _, Kind, _)),
    assertz(modsys_data:foreign_file_loaded(P, RelSpec, Dir, user, Kind, dynamic)),
    vof_record_foreign(Ss, Ps, Kind).

vof_announce_all([], _, _).
vof_announce_all([P|Ps], Silent, Depth) :-
    vof_announce(Silent, Depth, P),
    vof_announce_all(Ps, Silent, Depth).

vof_announce(Silent, Depth, P) :-
    (   Silent == true
    ->  Level = silent
    ;   Level = informational
    ),
    print_message(Level, foreign_file_loaded(Depth, P)).

% vof_guarded(+Step): an exception of Step is printed as an error and the
% step fails.
vof_guarded(Step) :-
    on_exception(E, Step, (print_message(error, E), fail)).

join_lists([], L, L).
join_lists([X|Xs], L, [X|Ys]) :-
    join_lists(Xs, L, Ys).

% ---- module foreign ------------------------------------------------------------------

:- module(foreign, []).

% load_foreign_files(+Files, +Libraries)
load_foreign_files(Files, Libraries) :-
    system:load_foreign_object_files(Files, Libraries).

% load_foreign_executable(+File)
load_foreign_executable(File) :-
    system:load_foreign_shared_library(File).

% foreign_handle(?Name): a function handle of that link name exists.
foreign_handle(Name) :-
    opstream_data:foreign_handle(Name, _).

% valid_language(?L)
valid_language(L) :-
    system:valid_foreign_language(L).

% restore(+File, +X): restore(File); X is ignored.
restore(File, _) :-
    system:restore(File).

% foreign_init_hook: nothing to do.
foreign_init_hook.
