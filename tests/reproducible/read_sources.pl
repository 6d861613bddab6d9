% Test tooling (run on vrwin): every file named after "+z" reads with the
% system's own reader, character escapes on as the self-rebuild reads the
% system's source (src/compat/vr/load.pl). Each file that does not read is
% named after its syntax error, and the run ends with status 1; else 0.
%   vrwin +l read_sources.pl +z FILE...   (absolute file names)

:- prolog_flag(character_escapes, _, on).

sources_read([], Status, Status).
sources_read([F|Fs], S0, S) :-
    (   on_exception(E, file_reads(F), (print_message(error, E), fail))
    ->  S1 = S0
    ;   write(user_error, 'does not read with the system''s reader: '),
        write(user_error, F),
        nl(user_error),
        S1 = 1
    ),
    sources_read(Fs, S1, S).

file_reads(F) :-
    open(F, read, Stream),
    on_exception(E, terms_read(Stream), (close(Stream), raise_exception(E))),
    close(Stream).

terms_read(Stream) :-
    read_term(Stream, T, [syntax_errors(error)]),
    (   T == end_of_file
    ->  true
    ;   terms_read(Stream)
    ).

:- unix(argv(Files)),
   sources_read(Files, 0, Status),
   halt(Status).
