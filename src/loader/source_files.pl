% source_files.pl: file indexes, the files of the linked image, and
% source_file/1,2,3.
%
% Every known source file has a small integer, its file index, kept in
% loader_data:source_file_index(Path, Spec, Kind, Index) with Kind
% prelinked (a file of the image not loaded since start-up) or loaded.
% The next index to hand out is loader_data:next_file_index/1; it is read
% and advanced inside the critical region of event class 1, so that an
% interrupt cannot hand out one index twice.
%
% Relies on loader_state.pl, the stubs get_fileatoms/3, get_mfile/4,
% get_an_atom/2, block_events/1, unblock_events/1,
% procedure_file_number/2, procedure_flags/2, clause_refs/3,
% clause_file_number/2, visible_procedure/4, current_module/1, the
% argument checkers and the pseudo word start_mode.

% file_index(?Path, ?Spec, -Index)
file_index(Path, Spec, Index) :-
    var(Spec),
    loader_data:source_file_index(Path, Spec0, _, Index0),
    !,
    Spec = Spec0,
    Index = Index0.
file_index(Path, Spec, Index) :-
    nonvar(Spec),
    loader_data:source_file_index(Path, _, Kind, Index0),
    !,
    (   Kind == prelinked
    ->  block_events(1),
        retractall(loader_data:source_file_index(Path, _, prelinked, Index0)),
        asserta(loader_data:source_file_index(Path, Spec, loaded, Index0)),
        unblock_events(1)
    ;   true
    ),
    Index = Index0.
file_index(Path, Spec, Index) :-
    block_events(1),
    take_file_index(Index0),
    asserta(loader_data:source_file_index(Path, Spec, loaded, Index0)),
    unblock_events(1),
    Index = Index0.

% take_file_index(-Index): the next free index, advanced (inside the
% critical region).
take_file_index(Index) :-
    (   retract(loader_data:next_file_index(I))
    ->  Index = I
    ;   highest_file_index(0, H),
        Index is H + 1
    ),
    Next is Index + 1,
    assertz(loader_data:next_file_index(Next)).

highest_file_index(H0, H) :-
    findall(I, loader_data:source_file_index(_, _, _, I), Is),
    max_of(Is, H0, H).

max_of([], M, M).
max_of([X|Xs], M0, M) :-
    (   X > M0
    ->  max_of(Xs, X, M)
    ;   max_of(Xs, M0, M)
    ).

% file_of_index(+Index, -Path)
file_of_index(Index, Path) :-
    loader_data:source_file_index(Path, _, _, Index),
    !.

% ---- start-up -------------------------------------------------------------------

% init_loaded_files(-Files): registers the image's source files (their
% names as the image's file-atom table gives them, numbered from 1) and
% the files of its multifile procedures. Nothing in boot mode, or when the
% files are registered already.
init_loaded_files(Files) :-
    (   pseudo_word(start_mode, 2)
    ->  Files = []
    ;   loader_data:source_file_index(_, _, _, 1)
    ->  Files = []
    ;   block_events(1),
        get_fileatoms(0, Count, Table),
        register_file_atoms(1, Count, Table, Files),
        Next is Count + 1,
        retractall(loader_data:next_file_index(_)),
        assertz(loader_data:next_file_index(Next)),
        get_fileatoms(1, _, _),
        register_multifile(1),
        unblock_events(1)
    ).

% register_file_atoms(+I, +Count, +Table, -Names): Table is the address
% of Count atom words; the I-th names file I.
register_file_atoms(I, Count, _, []) :-
    I > Count,
    !.
register_file_atoms(I, Count, Table, [N|Ns]) :-
    Word is Table + 4 * (I - 1),
    get_an_atom(Word, N),
    asserta(loader_data:source_file_index(N, N, prelinked, I)),
    I1 is I + 1,
    register_file_atoms(I1, Count, Table, Ns).

% register_multifile(+Restart): the entries of the image's multifile
% table from the first (Restart 1) or the next one on: a procedure and its
% file numbers, ended by -1; status 1 ends the table.
register_multifile(Restart) :-
    get_mfile(Restart, Pred, Files, Status),
    (   Status =:= 1
    ->  true
    ;   register_multifile_files(Pred, Files),
        register_multifile(0)
    ).

register_multifile_files(Pred, Files) :-
    F is integer_at(Files),
    (   F =:= -1
    ->  true
    ;   assertz(loader_data:multifile(Pred, F)),
        Files1 is Files + 4,
        register_multifile_files(Pred, Files1)
    ).

% ---- source_file/1,2,3 ---------------------------------------------------------

source_file(F) :-
    source_file_arg(F, 1, source_file(F)),
    loader_data:source_file_index(F, _, _, _),
    F \== '$anon'.

source_file(Head, F) :-
    Goal = source_file(Head, F),
    source_file_arg(F, 2, Goal),
    source_head(Head, Goal, Name, Arity, Module, Plain),
    source_file_of(Name, Arity, Module, F),
    most_general(Name, Arity, Plain).

source_file(Head, Ref, F) :-
    Goal = source_file(Head, Ref, F),
    source_file_arg(F, 3, Goal),
    source_head(Head, Goal, Name, Arity, Module, Plain),
    source_procedure(Name, Arity, Module, Pred),
    clause_refs(Pred, Ref, Clause),
    procedure_flags(Pred, Flags),
    (   Flags /\ 16 =\= 0
    ->  clause_file_number(Clause, Index)
    ;   procedure_file_number(Pred, Index)
    ),
    file_of_index(Index, F),
    F \== '$anon',
    most_general(Name, Arity, Plain).

source_file_arg(F, _, _) :-
    var(F),
    !.
source_file_arg(F, _, _) :-
    file_spec_ok(F),
    !.
source_file_arg(F, ArgNo, Goal) :-
    raise_exception(domain_error(Goal, ArgNo, file_specification, F, 0)).

file_spec_ok(F) :-
    atom(F),
    !.
file_spec_ok(F) :-
    compound(F),
    functor(F, _, 1),
    arg(1, F, A),
    file_spec_ok(A).

% source_head(+Head, +Goal, -Name, -Arity, -Module, -Plain): Head without
% its module (default user); unbound parts are enumerated later.
source_head(Head, Goal, Name, Arity, Module, Plain) :-
    strip_module(Head, user, Module, Plain),
    (   var(Plain)
    ->  true
    ;   callable(Plain)
    ->  functor(Plain, Name, Arity)
    ;   raise_exception(type_error(Goal, 1, callable, Plain))
    ).

most_general(Name, Arity, Plain) :-
    functor(Plain0, Name, Arity),
    Plain = Plain0.

% source_file_of(?Name, ?Arity, ?Module, ?F): F is a file of the
% procedure Module sees under Name/Arity, or of any procedure when those
% are not all given.
source_file_of(Name, Arity, Module, F) :-
    source_procedure(Name, Arity, Module, Pred),
    is_multifile(Pred, Index),
    file_of_index(Index, F),
    F \== '$anon'.

source_procedure(Name, Arity, Module, Pred) :-
    atom(Name),
    integer(Arity),
    Arity >= 0,
    atom(Module),
    !,
    visible_procedure(Name, Arity, Module, Pred).
source_procedure(Name, Arity, Module, Pred) :-
    current_module(Module),
    procedure_of_module(Module, Name, Arity, Pred).

% procedure_of_module(+Module, ?Name, ?Arity, -Pred): the defined
% procedures of Module.
procedure_of_module(Module, Name, Arity, Pred) :-
    first_procedure_ref(P0),
    procedure_chain(P0, Pred),
    procedure_name_arity_module(Pred, Name, Arity, Module),
    procedure_kind_code(Pred, K),
    K =\= 0.

procedure_chain(P, P) :-
    P =\= 0.
procedure_chain(P, Q) :-
    P =\= 0,
    next_procedure_ref(P, P1),
    procedure_chain(P1, Q).

% is_multifile(+Pred, -Index): each file of a multifile procedure, else its
% own source-file number.
is_multifile(Pred, Index) :-
    procedure_flags(Pred, Flags),
    (   Flags /\ 16 =\= 0
    ->  loader_data:multifile(Pred, Index)
    ;   procedure_file_number(Pred, Index),
        Index =\= 0
    ).

% clause_file_number(+Clause, -Index): the file number stored at the end
% of a multifile procedure's clause record (Clause its reference).
clause_file_number(Clause, Index) :-
    dynclause_offset(chain_opcode, OChain),
    dynclause_offset(size, OSize),
    Block is Clause - OChain,
    Size is integer_at(Block + OSize),
    Index is unsigned_16_at(Block + Size - 2).
