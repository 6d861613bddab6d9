% reader.pl: reading terms. One term per call from a stream: the tokens of
% one clause (read_tokens.pl), parsed against the operator table
% (parser.pl), with the outputs the caller asked for. Syntax errors are
% handled in one of four modes: 0 quiet (fail), 1 dec10 (print, read the
% next term), 2 error (raise syntax_error/6), 3 fail (print, fail).
%
% Read flags: 1 syntax_errors given, 2 variable_names, 4 singletons,
% 8 subterm_positions, 16 term_position, 32 no prompt handling, 64 the list
% of every variable. The outputs travel as outs(Names, Singletons,
% SubtermPositions, TermPosition, Variables).
%
% Relies on: read_tokens.pl, variable_table.pl, parser.pl; the stream layer
% (cur_input/1, stream_term/2, current_stream/3, stream_arg/3);
% prolog_flag/2; print_message/2; raise_exception/1 and on_exception/3.

% read(-Term): the next term of the current input.
read(Term) :-
    cur_input(Id),
    read_entry(read(Term), 0, Id, Term, [], 0).

% read(+Stream, -Term)
read(Stream, Term) :-
    read_entry(read(Stream, Term), 0, Stream, Term, [], 0).

% read_term(-Term, +Options)
read_term(Term, Options) :-
    cur_input(Id),
    read_entry(read_term(Term, Options), 2, Id, Term, Options, 0).

% read_term(+Stream, -Term, +Options)
read_term(Stream, Term, Options) :-
    read_entry(read_term(Stream, Term, Options), 3, Stream, Term, Options, 0).

% read(+Stream, -Term, -Singletons, -Position): the loader's read, in dec10
% mode, with the singletons and the start position: the options
% [syntax_errors(dec10), singletons(Singletons), term_position(Position)]
% given as their flags (1, 4 and 16), mode and outputs.
read(Stream, Term, Singletons, Position) :-
    read_options_entry(read(Stream, Term, Singletons, Position), Stream, Term,
                       21, 1, outs(_, Singletons, _, Position, _)).

% ttyread(-Term, -Names): the top level's read, in fail mode, with the
% variable names: the options [syntax_errors(fail), variable_names(Names)]
% given as their flags (1 and 2), the outputs and the query mode (4), fail
% mode whose syntax errors count lines from the query's first line.
ttyread(Term, Names) :-
    cur_input(Id),
    read_options_entry(ttyread(Term, Names), Id, Term, 3, 4, outs(Names, _, _, _, _)).

% read_directly(-Term): a term of stream 0 without prompt handling.
read_directly(Term) :-
    read_entry(read_directly(Term), 0, 0, Term, [], 32).

% read_entry(+Goal, +ArgNo, +Stream, ?Term, +Options, +Flags0): checks the
% options (argument ArgNo of Goal), then reads, filling Goal into the
% errors raised inside.
read_entry(Goal, ArgNo, Stream, Term, Options, Flags0) :-
    read_options(Options, Goal, ArgNo, Flags0, Flags, Mode, Outs),
    default_syntax_mode(Flags, Mode),
    on_exception(E,
                 read_from_stream(Stream, Mode, Flags, Outs, Term),
                 read_error(E, Goal, ArgNo, Stream)).

% read_options_entry(+Goal, +Stream, ?Term, +Flags, +Mode, +Outs): as
% read_entry/6 for the fixed options of an entry, already turned into
% flags, syntax error mode and outputs.
read_options_entry(Goal, Stream, Term, Flags, Mode, Outs) :-
    on_exception(E,
                 read_from_stream(Stream, Mode, Flags, Outs, Term),
                 read_error(E, Goal, 0, Stream)).

default_syntax_mode(Flags, _) :-
    Flags /\ 1 =\= 0,
    !.
default_syntax_mode(_, Mode) :-
    prolog_flag(syntax_errors, Name),
    syntax_error_mode(Name, Mode),
    !.
default_syntax_mode(_, 1).

syntax_error_mode(quiet, 0).
syntax_error_mode(dec10, 1).
syntax_error_mode(error, 2).
syntax_error_mode(fail, 3).

% read_from_stream(+Stream, +Mode, +Flags, +Outs, ?Term): Stream is a stream term
% or an id (the current input of the entries without a stream argument).
read_from_stream(Stream, Mode, Flags, Outs, Term) :-
    read_stream_id(Stream, Id),
    !,
    read_stream_term(Id, Mode, Flags, Outs, Term).
read_from_stream(Stream, _, _, _, _) :-
    raise_exception(invalid_stream(Stream)).

read_stream_id(Id, Id) :-
    integer(Id),
    !,
    Id >= 0.
read_stream_id(S, _) :-
    var(S),
    !,
    fail.
read_stream_id('$stream'(Id), Id) :-
    integer(Id),
    Id >= 0.
read_stream_id(user, 0).
read_stream_id(user_input, 0).
read_stream_id(user_output, 1).
read_stream_id(user_error, 2).

% read_stream_term(+Id, +Mode, +Flags, +Outs, ?Term): one term; in dec10
% mode a syntax error is printed and the next term read instead.
read_stream_term(Id, Mode, Flags, Outs, Term) :-
    read_clause_tokens(Id, Flags, Table, Tokens, Start, Positions),
    on_exception('$syntax'(Message, Left),
                 parse_tokens(Tokens, Positions, Table, Flags, Outs, Start, Term0),
                 Syntax = '$syntax'(Message, Left)),
    (   var(Syntax)
    ->  Term = Term0
    ;   syntax_error_term(Syntax, Tokens, Id, Start, Error),
        syntax_error_action(Mode, Error, Id, Flags, Outs, Term)
    ).

% parse_tokens: the term and the outputs of one clause's tokens.
parse_tokens([end_of_stream], _, _, Flags, Outs, Start, end_of_file) :-
    !,
    Outs = outs(Names, Singletons, SubPos, TermPos, All),
    read_empty_output(Flags, 2, Names),
    read_empty_output(Flags, 4, Singletons),
    read_empty_output(Flags, 64, All),
    read_output(Flags, 8, SubPos, 0-0),
    read_output(Flags, 16, TermPos, Start).
parse_tokens(Tokens, Positions, Table, Flags, Outs, Start, Term) :-
    (   parse_clause(Tokens, Positions, Term, Pos)
    ->  true
    ;   raise_syntax_error('** ??read failed?? **', Tokens)
    ),
    Outs = outs(Names, Singletons, SubPos, TermPos, All),
    Table = vars(Names0, Singletons0, All0),
    read_output(Flags, 2, Names, Names0),
    read_output(Flags, 4, Singletons, Singletons0),
    read_output(Flags, 64, All, All0),
    read_output(Flags, 8, SubPos, Pos),
    read_output(Flags, 16, TermPos, Start).

read_empty_output(Flags, Bit, []) :-
    Flags /\ Bit =\= 0,
    !.
read_empty_output(_, _, _).

read_output(Flags, Bit, Value, Value) :-
    Flags /\ Bit =\= 0,
    !.
read_output(_, _, _, _).

% syntax_error_action(+Mode, +Error, +Id, +Flags, +Outs, ?Term)
syntax_error_action(0, _, _, _, _, _) :-
    fail.
syntax_error_action(1, Error, Id, Flags, Outs, Term) :-
    print_message(error, Error),
    read_stream_term(Id, 1, Flags, Outs, Term).
syntax_error_action(2, Error, _, _, _, _) :-
    raise_exception(Error).
syntax_error_action(3, Error, _, _, _, _) :-
    print_message(error, Error),
    fail.
syntax_error_action(4, Error, _, _, _, _) :-
    query_error_lines(Error, Error1),
    print_message(error, Error1),
    fail.

% query_error_lines(+Error, -Error1): a syntax error in a query typed at
% the prompt, its lines counted from the query's first line (1), as the
% user sees them, not from the start of the session's input.
query_error_lines(syntax_error(G, between(Start, S), M, B, A, F),
                  syntax_error(G, between(1, Last, F), M, B, A, F)) :-
    Start = '$stream_position'(_, First, _, _, _),
    integer(First),
    on_exception(_, line_count(S, L), fail),
    on_exception(_, line_position(S, Column), fail),
    integer(L),
    integer(Column),
    !,
    query_last_line(First, L, Column, Last).
query_error_lines(Error, Error).

% query_last_line(+First, +Line, +Column, -Last): the query's last line,
% counted from 1: the reader has taken the line end after the full stop
% when the stream stands at a line's start.
query_last_line(First, Line, 0, Last) :-
    !,
    Last is max(Line - First, 1).
query_last_line(First, Line, _, Last) :-
    Last is max(Line, First) - First + 1.

% syntax_error_term(+Syntax, +Tokens, +Id, +Start, -Error): the error term
% syntax_error(0, Where, Message, Before, After, File).
syntax_error_term('$syntax'(Message, Left), Tokens, Id, Start, Error) :-
    Error = syntax_error(0, Where, Message, Before, After, File),
    count_tokens(Tokens, 0, Count),
    At is Count - Left,
    split_token_list(At, Tokens, BeforeTokens, AfterTokens),
    stream_term(Id, StreamTerm),
    (   AfterTokens = [bad(_, Line, LinePos)|_]
    ->  Where = at(Line, LinePos, StreamTerm)
    ;   Where = between(Start, StreamTerm)
    ),
    tokens_text(BeforeTokens, last, Before),
    tokens_text(AfterTokens, first, After),
    (   current_stream(Name, read, StreamTerm)
    ->  File = Name
    ;   File = user
    ).

split_token_list(0, Tokens, [], Tokens) :-
    !.
split_token_list(N, [Token|Tokens], [Token|Before], After) :-
    N1 is N - 1,
    split_token_list(N1, Tokens, Before, After).

% read_error(+E, +Goal, +ArgNo, +Stream): an exception raised inside a
% read, raised again with the calling goal where its goal field is still 0.
% A stream that cannot be selected for reading is reported for the
% caller's stream argument. Anything else passes unchanged.
read_error(instantiation_error(0, _), Goal, ArgNo, _) :-
    !,
    raise_exception(instantiation_error(Goal, ArgNo)).
read_error(type_error(0, _, Type, Culprit), Goal, ArgNo, _) :-
    !,
    raise_exception(type_error(Goal, ArgNo, Type, Culprit)).
read_error(domain_error(0, _, Domain, Culprit, Message), Goal, ArgNo, _) :-
    !,
    raise_exception(domain_error(Goal, ArgNo, Domain, Culprit, Message)).
read_error(syntax_error(0, Where, Message, Before, After, File), Goal, _, _) :-
    !,
    raise_exception(syntax_error(Goal, Where, Message, Before, After, File)).
read_error(permission_error(0, Action, Type, Culprit, Message), Goal, _, _) :-
    !,
    raise_exception(permission_error(Goal, Action, Type, Culprit, Message)).
read_error(existence_error(0, ArgNo, Type, Culprit, Message), Goal, _, _) :-
    !,
    raise_exception(existence_error(Goal, ArgNo, Type, Culprit, Message)).
read_error(invalid_stream(_), Goal, _, Stream) :-
    !,
    stream_arg(Stream, 0, Goal),
    raise_exception(permission_error(Goal, read, stream, Stream, 0)).
read_error(E, _, _, _) :-
    raise_exception(E).

% ---- options ----------------------------------------------------------------------

% read_options(+Options, +Goal, +ArgNo, +Flags0, -Flags, -Mode, -Outs)
read_options(Options, Goal, ArgNo, Flags0, Flags, Mode, Outs) :-
    Outs = outs(_, _, _, _, _),
    read_option_list(Options, Goal, ArgNo, Flags0, Flags, Mode, Outs).

read_option_list(Options, Goal, ArgNo, _, _, _, _) :-
    var(Options),
    !,
    raise_exception(instantiation_error(Goal, ArgNo)).
read_option_list([], _, _, Flags, Flags, _, _) :-
    !.
read_option_list([Option|Options], Goal, ArgNo, Flags0, Flags, Mode, Outs) :-
    !,
    read_option(Option, Goal, ArgNo, Flags0, Flags1, Mode, Outs),
    read_option_list(Options, Goal, ArgNo, Flags1, Flags, Mode, Outs).
read_option_list(Tail, Goal, ArgNo, _, _, _, _) :-
    raise_exception(type_error(Goal, ArgNo, list, Tail)).

read_option(Option, Goal, ArgNo, _, _, _, _) :-
    var(Option),
    !,
    raise_exception(instantiation_error(Goal, ArgNo)).
read_option(syntax_errors(Name), Goal, ArgNo, Flags0, Flags, Mode, _) :-
    !,
    must_be_one_of(Name, [quiet, dec10, error, fail], ArgNo, Goal),
    syntax_error_mode(Name, Mode),
    Flags is Flags0 \/ 1.
read_option(variable_names(Names), _, _, Flags0, Flags, _, Outs) :-
    !,
    arg(1, Outs, Names),
    Flags is Flags0 \/ 2.
read_option(singletons(Singletons), _, _, Flags0, Flags, _, Outs) :-
    !,
    arg(2, Outs, Singletons),
    Flags is Flags0 \/ 4.
read_option(subterm_positions(Pos), _, _, Flags0, Flags, _, Outs) :-
    !,
    arg(3, Outs, Pos),
    Flags is Flags0 \/ 8.
read_option(term_position(Pos), _, _, Flags0, Flags, _, Outs) :-
    !,
    arg(4, Outs, Pos),
    Flags is Flags0 \/ 16.
read_option(Option, Goal, ArgNo, _, _, _, _) :-
    raise_exception(domain_error(Goal, ArgNo, read_term_option, Option, 0)).

% ---- the text of tokens -------------------------------------------------------------

% tokens_text(+Tokens, +Part, -Text): the tokens written back as an atom;
% two consecutive tokens of the same class (alphanumeric, symbol
% characters) are separated by a space, solo tokens never. A text longer
% than an atom holds keeps its Part (first or last) next to the error.
tokens_text(Tokens, Part, Text) :-
    tokens_codes(Tokens, solo, Codes0),
    (   longer_than(Codes0, 65532, 0, N)
    ->  shortened_text(Part, Codes0, N, Codes)
    ;   Codes = Codes0
    ),
    atom_chars(Text, Codes).

% longer_than(+Codes, +Max, +K, -N): Codes is a list of N > Max codes; fails
% for a shorter list and for one that does not end in [].
longer_than(Codes, Max, K, N) :-
    nonvar(Codes),
    Codes = [_|Cs],
    !,
    K1 is K + 1,
    longer_than(Cs, Max, K1, N).
longer_than([], Max, K, K) :-
    K > Max.

% shortened_text(+Part, +Codes, +N, -Shortened): a text too long for an
% atom keeps the part next to the error: the last codes of the text before
% it, behind "... ", or the first codes of the text after it, before " ...".
shortened_text(last, Codes, N, [0'., 0'., 0'., 0' |Kept]) :-
    Drop is N - 65528,
    skipped_codes(Drop, Codes, Kept).
shortened_text(first, Codes, _, Shortened) :-
    leading_codes(65528, Codes, Shortened, [0' , 0'., 0'., 0'.]).

skipped_codes(0, Codes, Codes) :-
    !.
skipped_codes(N, [_|Codes], Kept) :-
    N1 is N - 1,
    skipped_codes(N1, Codes, Kept).

leading_codes(0, _, Tail, Tail) :-
    !.
leading_codes(N, [C|Cs], [C|Kept], Tail) :-
    N1 is N - 1,
    leading_codes(N1, Cs, Kept, Tail).

tokens_codes([], _, []).
tokens_codes([Token|Tokens], Previous, Codes) :-
    token_text(Token, Class, Text),
    (   Class == Previous,
        Class \== solo
    ->  Codes = [32|Codes1]
    ;   Codes = Codes1
    ),
    append_token_codes(Text, Codes1, Codes2),
    tokens_codes(Tokens, Class, Codes2).

append_token_codes([], Tail, Tail).
append_token_codes([C|Cs], [C|Tail0], Tail) :-
    append_token_codes(Cs, Tail0, Tail).

% token_text(+Token, -Class, -Codes)
token_text(var(_, Name), alpha, Codes) :-
    !,
    token_chars(Name, Codes, []).
token_text(number(N), alpha, Codes) :-
    !,
    number_codes(N, Codes).
token_text(string(Codes), solo, [0'"|Quoted]) :-
    !,
    quoted_text_codes(Codes, 0'", Quoted, [0'"]).
token_text(atom(A), Class, Codes) :-
    !,
    atom_chars(A, Text),
    atom_text_class(Text, Class0),
    (   Class0 == quoted
    ->  Class = solo,
        Codes = [39|Quoted],
        quoted_text_codes(Text, 39, Quoted, [39])
    ;   Class = Class0,
        Codes = Text
    ).
token_text(bad(_, _, _), solo, []) :-
    !.
token_text(end_of_stream, solo, []) :-
    !.
token_text(' (', solo, " (") :-
    !.
token_text(Punct, solo, Codes) :-
    atom_chars(Punct, Codes).

quoted_text_codes([], _, Tail, Tail).
quoted_text_codes([C|Cs], Q, [C|Codes], Tail) :-
    (   C =:= Q
    ->  Codes = [Q|Codes1]
    ;   Codes = Codes1
    ),
    quoted_text_codes(Cs, Q, Codes1, Tail).

% atom_text_class(+Codes, -Class): alpha for a name that begins with a
% small letter, symbol for a run of symbol characters, solo for the solo
% atoms, quoted for the rest.
atom_text_class([C|Cs], alpha) :-
    C >= 0'a,
    C =< 0'z,
    alphanumeric_codes(Cs),
    !.
atom_text_class([C|Cs], symbol) :-
    symbol_char_code(C),
    symbol_char_codes(Cs),
    !.
atom_text_class("!", solo) :-
    !.
atom_text_class(";", solo) :-
    !.
atom_text_class("[]", solo) :-
    !.
atom_text_class("{}", solo) :-
    !.
atom_text_class(_, quoted).

alphanumeric_codes([]).
alphanumeric_codes([C|Cs]) :-
    alphanumeric_code(C),
    alphanumeric_codes(Cs).

alphanumeric_code(C) :-
    C >= 0'a,
    C =< 0'z,
    !.
alphanumeric_code(C) :-
    C >= 0'A,
    C =< 0'Z,
    !.
alphanumeric_code(C) :-
    C >= 0'0,
    C =< 0'9,
    !.
alphanumeric_code(0'_).

symbol_char_codes([]).
symbol_char_codes([C|Cs]) :-
    symbol_char_code(C),
    symbol_char_codes(Cs).

symbol_char_code(C) :-
    symbol_character(C),
    !.

symbol_character(0'+).
symbol_character(0'-).
symbol_character(0'*).
symbol_character(0'/).
symbol_character(0'\\).
symbol_character(0'^).
symbol_character(0'<).
symbol_character(0'>).
symbol_character(0'=).
symbol_character(0'~).
symbol_character(0':).
symbol_character(0'.).
symbol_character(0'?).
symbol_character(0'@).
symbol_character(0'#).
symbol_character(0'&).
symbol_character(0'$).
