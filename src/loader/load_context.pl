% load_context.pl: prolog_load_context/2, the loader's read/3 and the
% warnings that carry the position of the term being loaded.
%
% The position of the last term read, '$stream_position'(CharCount,
% LineCount, LinePos, X, Y), is handed to the engine's clause-position
% record (stash_clause_pos/5) for the debugger's clause positions, and read
% back from there (access_clause_pos/5); loader_data:term_position_stashed/0
% is present while the record holds the last term's position. A position
% whose numbers the record cannot hold is kept as
% loader_data:last_term_position/1 instead. A consult reads a term a
% clause: the facts change only when the kind of position does, not a
% retract and an assert a term.
%
% Relies on loader_state.pl, file_kinds.pl (directory_part/2), the reader's
% read/4, the module system's current_module/2, print_message/2 and the
% stubs stash_clause_pos/5 and access_clause_pos/5.

:- module(loader_data, []).

:- dynamic last_term_position/1, term_position_stashed/0.

:- module(system, []).

% read(+Stream, -Term, -Singletons): the next term of a loaded file, with
% the variables that occur once in it.
read(Stream, Term, Singletons) :-
    read(Stream, Term, Singletons, Position),
    note_term_position(Position).

note_term_position(Position) :-
    (   stashed_position(Position)
    ->  note_position_stashed
    ;   forget_position_stashed,
        retractall(loader_data:last_term_position(_)),
        (   nonvar(Position),
            Position = '$stream_position'(C, L, P, X, Y)
        ->  assertz(loader_data:last_term_position(Position)),
            on_exception(_, stash_clause_pos(C, L, P, X, Y), true)
        ;   true
        )
    ).

% stashed_position(+Position): Position is a position of five integers,
% now in the engine's record.
stashed_position(Position) :-
    nonvar(Position),
    Position = '$stream_position'(C, L, P, X, Y),
    integer(C),
    integer(L),
    integer(P),
    integer(X),
    integer(Y),
    on_exception(_, stash_clause_pos(C, L, P, X, Y), fail).

note_position_stashed :-
    (   loader_data:term_position_stashed
    ->  true
    ;   retractall(loader_data:last_term_position(_)),
        assertz(loader_data:term_position_stashed)
    ).

forget_position_stashed :-
    (   loader_data:term_position_stashed
    ->  retractall(loader_data:term_position_stashed)
    ;   true
    ).

% loaded_term_position(-Position)
loaded_term_position(Position) :-
    loader_data:term_position_stashed,
    !,
    access_clause_pos(C, L, P, X, Y),
    Position = '$stream_position'(C, L, P, X, Y).
loaded_term_position(Position) :-
    loader_data:last_term_position(Position),
    !.

% prolog_load_context(?Key, ?Value)
prolog_load_context(Key, Value) :-
    loader_data:loadcode_flags(Mode, _, Path, Module, Stream),
    !,
    load_context_key(Key),
    load_context_value(Key, Mode, Path, Module, Stream, Value).

load_context_key(module).
load_context_key(stream).
load_context_key(directory).
load_context_key(file).
load_context_key(term_position).

load_context_value(module, Mode, Path, Module, _, Value) :-
    (   Mode == vofload
    ->  Value = Module
    ;   current_module(M, Path)
    ->  Value = M
    ;   Value = Module
    ).
load_context_value(stream, Mode, _, _, Stream, Stream) :-
    Mode \== vofload.
load_context_value(directory, _, Path, _, _, Dir) :-
    directory_part(Path, Dir).
load_context_value(file, _, Path, _, _, Path).
load_context_value(term_position, Mode, _, _, _, Position) :-
    Mode \== vofload,
    loaded_term_position(Position).

% print_at_position(+Severity, +Message): the message, then where the term
% being loaded stands.
print_at_position(Severity, Message) :-
    print_message(Severity, Message),
    (   prolog_load_context(file, File),
        prolog_load_context(term_position, Position)
    ->  print_message(Severity, error_at(pos_and_file(Position, File)))
    ;   true
    ).

warn_at_position(Message) :-
    print_at_position(warning, Message).
