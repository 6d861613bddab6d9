% procedure_enumeration.pl: the procedures and atoms of the running
% system as Prolog sees them: procedure/4 (a pred_ref to and from its name,
% arity and module), current_predicate/2,3, procedure_defined/3,
% defined_procedure/4 and current_atom/1.
%
% Relies on modules.pl (find_procedure/4, current_module/1),
% module_lookup.pl (strip_module/4), procedure_kinds.pl
% (proc_has_clauses/1), the interpreter's procedure_flags/2,
% check_atom_arg/3 and the enumeration stubs first_procedure_ref/1,
% next_procedure_ref/2, first_procedure_named/2, next_procedure_named/3,
% procedure_name_arity_module/4, first_atom/1 and next_atom/2.

% procedure(?P, ?N, ?A, ?M): P is the pred_ref of M:N/A.
procedure(P, N, A, M) :-
    nonvar(P),
    !,
    \+ zero(P),
    procedure_name_arity_module(P, N, A, M).
procedure(P, N, A, M) :-
    atom(N),
    integer(A),
    atom(M),
    !,
    find_procedure(N, A, M, P).
procedure(P, N, A, M) :-
    atom(N),
    atom(M),
    !,
    first_procedure_named(N, P0),
    procedure_named(P0, N, P),
    procedure_name_arity_module(P, N, A, M).
procedure(P, N, A, M) :-
    first_procedure_ref(P0),
    procedure_ref(P0, P),
    procedure_name_arity_module(P, N, A, M).

procedure_named(P, _, P) :-
    \+ zero(P).
procedure_named(P, N, Q) :-
    \+ zero(P),
    next_procedure_named(P, N, P1),
    procedure_named(P1, N, Q).

procedure_ref(P, P) :-
    \+ zero(P).
procedure_ref(P, Q) :-
    \+ zero(P),
    next_procedure_ref(P, P1),
    procedure_ref(P1, Q).

% current_predicate(?N, ?A, ?M): M:N/A has flags and is no import link.
current_predicate(N, A, M) :-
    procedure(P, N, A, M),
    procedure_flags(P, F),
    \+ zero(F),
    flag_clear(F, 64).

% current_predicate(?Name, :Head): Head (module user unless qualified) is
% the most general goal of a current predicate named Name.
current_predicate(Name, Head) :-
    strip_module(Head, user, M, H),
    current_module_of(M),
    current_predicate_head(Name, H, M).

current_module_of(M) :-
    var(M),
    !,
    current_module(M).
current_module_of(M) :-
    atom(M),
    current_module(M).

current_predicate_head(Name, H, M) :-
    nonvar(H),
    !,
    name_or_unbound(Name),
    functor(H, Name, A),
    atom(Name),
    current_predicate(Name, A, M).
current_predicate_head(Name, H, M) :-
    name_or_unbound(Name),
    current_predicate(Name, A, M),
    functor(H, Name, A).

name_or_unbound(Name) :-
    var(Name),
    !.
name_or_unbound(Name) :-
    atom(Name).

% procedure_defined(?N, ?A, ?M): M:N/A has a kind and is no import link.
procedure_defined(N, A, M) :-
    procedure(P, N, A, M),
    procedure_flags(P, F),
    flag_set(F, 3),
    flag_clear(F, 64).

% defined_procedure(?N, ?A, ?M, ?P): P, the pred_ref of M:N/A, is an
% interpreted or dynamic procedure that has clauses.
defined_procedure(N, A, M, P) :-
    procedure(P, N, A, M),
    procedure_flags(P, F),
    F /\ 3 >= 2,
    proc_has_clauses(P).

% current_atom(?A): A is an atom of the atom table.
current_atom(A) :-
    atom(A),
    !.
current_atom(A) :-
    var(A),
    !,
    first_atom(A0),
    atom_in_table(A0, A).
current_atom(A) :-
    check_atom_arg(A, 1, current_atom(A)).

atom_in_table(0, _) :-
    !,
    fail.
atom_in_table(A, A).
atom_in_table(A0, A) :-
    next_atom(A0, A1),
    atom_in_table(A1, A).
