% procedure_kinds.pl: a procedure's kind and the changes of kind.
%
% The kind lies in the low two bits of the procedure's flags: 0 undefined,
% 1 compiled, 2 interpreted, 3 dynamic; 0x10 marks a multifile procedure,
% 0x20 a foreign one, 0x200 one callable from C, 0x2000 one that carries
% debugger instrumentation. Every change runs inside the critical region
% of event class 1.
%
% Relies on clause_store.pl (procedure words), procedure_flags/2 (the
% interpreter's), the stubs
% procedure_name_arity_module/4, instrument_entry/1, block_events/1 and
% unblock_events/1, and on is_built_in/2, system_module/1,
% ensure_user_module/1 and debug_instrument/2.

% procedure_kind_code(+P, ?Kind): the kind's number; a pred_ref 0 (no
% procedure) has kind 0.
procedure_kind_code(0, Kind) :-
    !,
    Kind = 0.
procedure_kind_code(P, Kind) :-
    procedure_flags(P, F),
    Kind is F /\ 3.

% procedure_kind(+P, -Kind): the name of P's kind (undefined, built_in,
% foreign, compiled, interpreted, dynamic).
procedure_kind(P, Kind) :-
    procedure_kind_code(P, K),
    kind_name(K, P, Kind).

kind_name(0, _, undefined).
kind_name(1, P, Kind) :-
    procedure_name_arity_module(P, N, A, _),
    (   is_built_in(N, A)
    ->  Kind = built_in
    ;   procedure_flags(P, F),
        F /\ 32 =\= 0
    ->  Kind = foreign
    ;   Kind = compiled
    ).
kind_name(2, _, interpreted).
kind_name(3, _, dynamic).

% proc_has_clauses(+P)
proc_has_clauses(P) :-
    procedure_kind_code(P, K),
    (   K >= 2
    ->  procedure_clause_code(P, Code),
        Code =\= integer_at(no_clauses_code)
    ;   K =:= 1
    ->  Entry is address_at(P),
        Entry =\= integer_at(undefined_code)
    ).

% make_dynamic(+P): P is dynamic; fails for a procedure with clauses of
% another kind.
make_dynamic(P) :-
    procedure_kind_code(P, 3),
    !.
make_dynamic(P) :-
    \+ proc_has_clauses(P),
    set_interpreted_kind(P, 3).

% make_interpreted(+P)
make_interpreted(P) :-
    procedure_kind_code(P, K),
    (   K >= 2
    ->  true
    ;   K =:= 0
    ->  set_interpreted_kind(P, 2)
    ).

% prepare_for_assert(+P): P can take an asserted clause (it is made
% dynamic when it has no clauses); a procedure with clauses of another
% kind raises the wrapped permission error.
prepare_for_assert(P) :-
    procedure_kind_code(P, 3),
    !,
    procedure_flags(P, F),
    (   F /\ 8192 =\= 0
    ->  debug_instrument(1, P)
    ;   true
    ).
prepare_for_assert(P) :-
    proc_has_clauses(P),
    !,
    raise_exception(system(permission_error(P))).
prepare_for_assert(P) :-
    set_interpreted_kind(P, 3),
    instrument_entry(P).

% make_static(+P)
make_static(P) :-
    procedure_kind_code(P, K),
    (   K =:= 1
    ->  true
    ;   K =:= 0
    ->  set_kind(P, 1, 0),
        instrument_entry(P)
    ).

% make_foreign(+P)
make_foreign(P) :-
    procedure_kind_code(P, 0),
    set_kind(P, 1, 0),
    instrument_entry(P),
    set_kind(P, 1, 32).

% make_extern(+P)
make_extern(P) :-
    procedure_kind_code(P, 0),
    set_kind(P, 1, 512).

% set_interpreted_kind(+P, +Kind): entry := the dynamic-entry code,
% clause word := the no-clauses code, kind := Kind (2 or 3).
set_interpreted_kind(P, Kind) :-
    note_procedure_module(P),
    block_events(1),
    assign(address_at(P), integer_at(dynamic_entry_code)),
    NoClauses is integer_at(no_clauses_code),
    set_procedure_clause_code(P, NoClauses),
    procedure_flags(P, F),
    F1 is (F /\ \(3)) \/ Kind,
    set_procedure_flags(P, F1),
    unblock_events(1).

% set_kind(+P, +Kind, +Bits)
set_kind(P, Kind, Bits) :-
    note_procedure_module(P),
    block_events(1),
    procedure_flags(P, F),
    F1 is (F /\ \(3)) \/ Kind \/ Bits,
    set_procedure_flags(P, F1),
    unblock_events(1).

note_procedure_module(P) :-
    procedure_name_arity_module(P, _, _, M),
    (   system_module(M)
    ->  true
    ;   ensure_user_module(M)
    ).
