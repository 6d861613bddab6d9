% term_io_support.pl: helpers of the term input and output tables. Fixture
% files are named relative to this folder ("read_fixtures/NAME"); the tables run
% with this folder as the current directory.

% fixture_tokens(+Name, -Tokens): the tokens of the first clause of a
% fixture file.
fixture_tokens(Name, Tokens) :-
    fixture_path(Name, Path),
    open(Path, read, S),
    current_input(Old),
    set_input(S),
    read_tokens(_, Tokens, _),
    set_input(Old),
    close(S).

% fixture_terms(+Name, +Options, -Terms): every term of a fixture file read
% with read_term/3 and Options, end_of_file included.
fixture_terms(Name, Options, Terms) :-
    fixture_path(Name, Path),
    open(Path, read, S),
    read_all(S, Options, Terms),
    close(S).

read_all(S, Options, [T|Ts]) :-
    read_term(S, T, Options),
    (   T == end_of_file
    ->  Ts = []
    ;   read_all(S, Options, Ts)
    ).

% fixture_term(+Name, +Options, -Term): the first term of a fixture file;
% the stream is closed also when the read fails or raises.
fixture_term(Name, Options, Term) :-
    fixture_path(Name, Path),
    open(Path, read, S),
    (   on_exception(E, read_term(S, Term0, Options), (close(S), raise_exception(E)))
    ->  close(S),
        Term = Term0
    ;   close(S),
        fail
    ).

fixture_path(Name, Path) :-
    atom_chars(Name, NameCodes),
    atom_chars('read_fixtures/', Codes, NameCodes),
    atom_chars(Path, Codes).

% written(+Goal, -Text): the text Goal writes on the current output.
written(Goal, Text) :-
    open('term_io_written.tmp', write, S),
    current_output(Old),
    set_output(S),
    (   on_exception(E, call(Goal), (set_output(Old), close(S), raise_exception(E)))
    ->  set_output(Old),
        close(S)
    ;   set_output(Old),
        close(S),
        fail
    ),
    open('term_io_written.tmp', read, In),
    stream_codes(In, Codes),
    close(In),
    atom_chars(Text, Codes).

stream_codes(S, Codes) :-
    get0(S, C),
    (   C =:= -1
    ->  Codes = []
    ;   Codes = [C|Codes1],
        stream_codes(S, Codes1)
    ).

% reads_back(+Term): writeq/1's text of Term, with a full stop, reads back
% as a term == Term.
reads_back(Term) :-
    open('term_io_written.tmp', write, S),
    writeq(S, Term),
    write(S, ' .'),
    nl(S),
    close(S),
    open('term_io_written.tmp', read, In),
    read(In, Back),
    close(In),
    Back == Term.
