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

% many_variables_read(+N, -Term, -Names, -Singletons): reads back, with
% read_term/3, the list [V0, ..., V(N-1), V0, V2, V4, ...] written to a
% file: every name once, then every even name again.
many_variables_read(N, Term, Names, Singletons) :-
    open('term_io_many_variables.tmp', write, S),
    write(S, '['),
    numbered_names(0, N, 1, S, ''),
    numbered_names(0, N, 2, S, ', '),
    write(S, '].'),
    nl(S),
    close(S),
    open('term_io_many_variables.tmp', read, In),
    read_term(In, Term, [variable_names(Names), singletons(Singletons)]),
    close(In).

numbered_names(I, N, _, _, _) :-
    I >= N,
    !.
numbered_names(I, N, Step, S, Separator) :-
    write(S, Separator),
    write(S, 'V'),
    write(S, I),
    I1 is I + Step,
    numbered_names(I1, N, Step, S, ', ').

% many_variables_ok(+N, +Term, +Names): the first N elements are N distinct
% variables, named V0, V1, ... in that order, and the element N + K is the
% element 2K.
many_variables_ok(N, Term, Names) :-
    first_elements(N, Term, Firsts, Again),
    sort(Firsts, Distinct),
    length(Distinct, N),
    names_in_order(Names, 0, Firsts),
    again_even(Again, Firsts).

first_elements(0, Rest, [], Rest) :-
    !.
first_elements(K, [X|Xs], [X|Fs], Rest) :-
    K1 is K - 1,
    first_elements(K1, Xs, Fs, Rest).

names_in_order([], _, []).
names_in_order([Name = V|Ns], I, [X|Xs]) :-
    V == X,
    name(I, Digits),
    name(Expected, [0'V|Digits]),
    Name == Expected,
    I1 is I + 1,
    names_in_order(Ns, I1, Xs).

again_even([], _).
again_even([X|Xs], [Y|Ys]) :-
    X == Y,
    (   Ys = [_|Ys1]
    ->  true
    ;   Ys1 = []
    ),
    again_even(Xs, Ys1).
