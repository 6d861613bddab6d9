% read_tokens.pl: the token level of the reader. The engine skips layout
% and comments, classifies characters and scans names, numbers and quoted
% items; this file turns what it hands back into the tokens of one clause
% and enters the clause's variables in its table (variable_table.pl).
%
% Tokens: var(Var, PackedName), atom(A), number(N), string(Codes), the
% punctuation atoms '(' (directly after a token), ' (' (after layout), ')',
% '[', ']', '{', '}', ',', '|', bad(Message, Line, LinePosition) and
% end_of_stream. Internally a token may come wrapped: dot(T) (a number
% followed by a "." that is no full stop), end(T) (followed by the full
% stop), eof(T) (followed by the end of the stream); end_mark is the full
% stop itself.
%
% Relies on the engine's tokenizer and token buffer (getch_token/2,
% kilroy/5, get_char_class/2, unget0/1, alphameric/1, digits/3,
% float_from_byte_buffer/2, getq/2, read_raw_char/1, clear_byte_buffer/0,
% put_byte/1, intern_symbol/2), on the stream services cur_input/1,
% set_input_stream/2, stream_char_count/2, curin_needs_prompt/1,
% getprompt/1, setprompt/2, and on the message and editor hooks
% print_silent/1 and emacs_before_read/1.

% read_clause_tokens(+Stream, +Flags, -Table, -Tokens, -Start): reads the
% tokens of one clause from the stream with id Stream, with the prompt
% handling of an interactive stream unless Flags has 32. The previous input
% is selected again afterwards, also when an exception passes through.
read_clause_tokens(Stream, Flags, Table, Tokens, Start) :-
    read_clause_tokens(Stream, Flags, Table, Tokens, Start, _).

% read_clause_tokens(+Stream, +Flags, -Table, -Tokens, -Start, -Positions):
% as above; with flag 8 Positions is the list of From-To character offsets
% of the tokens, else it is left unbound.
read_clause_tokens(Stream, Flags, Table, Tokens, Start, Positions) :-
    cur_input(Old),
    set_input_stream(Stream, Status),
    (   Status =:= 0
    ->  true
    ;   raise_exception(invalid_stream(Stream))
    ),
    (   on_exception(E,
                     prompted_tokens(Flags, Table, Tokens, Start, Positions),
                     (set_input_stream(Old, _), raise_exception(E)))
    ->  set_input_stream(Old, _)
    ;   set_input_stream(Old, _),
        fail
    ).

prompted_tokens(Flags, Table, Tokens, Start, Positions) :-
    Flags /\ 32 =:= 0,
    curin_needs_prompt(Needs),
    Needs =\= 0,
    !,
    print_silent(term_reading),
    getprompt(Prompt),
    emacs_before_read(term_reading_mode),
    % The first line is read under the prompt in force (looking at its
    % first character reads it); the lines after it get the continuation
    % prompt.
    peek_char(_),
    setprompt(1, '     '),
    (   on_exception(E,
                     read_tokens(Table, Tokens, Start, Flags, Positions),
                     (setprompt(1, Prompt), raise_exception(E)))
    ->  setprompt(1, Prompt)
    ;   setprompt(1, Prompt),
        fail
    ).
prompted_tokens(Flags, Table, Tokens, Start, Positions) :-
    read_tokens(Table, Tokens, Start, Flags, Positions).

% read_tokens(-Table, -Tokens, -Start): the tokens of one clause from the
% current input, a fresh variable table, and the position record
% '$stream_position'(CharCount, Line, LinePosition, Record, Reserved) of its
% first token.
read_tokens(Table, Tokens, Start) :-
    read_tokens(Table, Tokens, Start, 0, _).

read_tokens(Table, Tokens, Start, Flags, Positions) :-
    new_var_table(Table),
    getch_token(Class, Char),
    kilroy(CharCount, Line, LinePos, Record, Reserved),
    Start = '$stream_position'(CharCount, Line, LinePos, Record, Reserved),
    (   Flags /\ 8 =:= 0
    ->  Where = none
    ;   Where = at(CharCount)
    ),
    clause_token(Class, Char, Token),
    (   Token == end_of_stream
    ->  Tokens = [end_of_stream],
        first_position(Where, Positions, [])
    ;   Where == none
    ->  collect_plain_tokens(Token, Table, Tokens)
    ;   collect_tokens(Token, Table, Where, Tokens, Positions)
    ).

% collect_plain_tokens(+Token, +Table, -Tokens): as collect_tokens/5 when no
% positions are kept (the common case, kept free of the position steps).
% The special tokens have a clause each and every other token takes the
% last one, so that the first-argument index finds a punctuation token's
% clause without trying the others.
collect_plain_tokens(var(Var, Name), Table, [var(Var, Name)|Ts]) :-
    !,
    var_name_entry(Name, Var, Table),
    getch_token(Class, Char),
    clause_token(Class, Char, Token),
    collect_plain_tokens(Token, Table, Ts).
collect_plain_tokens(atom(A), Table, [atom(A)|Ts]) :-
    !,
    getch_token(Class, Char),
    clause_token(Class, Char, Token),
    collect_plain_tokens(Token, Table, Ts).
collect_plain_tokens(end_mark, _, []) :-
    !,
    skip_after_full_stop.
collect_plain_tokens(end(T), _, [T]) :-
    !,
    skip_after_full_stop.
collect_plain_tokens(dot(T), Table, [T|Ts]) :-
    !,
    clause_token(agglutinating, 0'., Next),
    collect_plain_tokens(Next, Table, Ts).
collect_plain_tokens(end_of_stream, _, [end_of_stream]) :-
    !,
    unget0(-1).
collect_plain_tokens(eof(T), _, [T, end_of_stream]) :-
    !.
collect_plain_tokens(T, Table, [T|Ts]) :-
    getch_token(Class, Char),
    clause_token(Class, Char, Token),
    collect_plain_tokens(Token, Table, Ts).

% collect_tokens(+Token, +Table, +Where, -Tokens, -Positions): the tokens from
% Token to the end of the clause. Where is none, or at(From) with the
% character offset at which Token started.
collect_tokens(end_of_stream, _, Where, [end_of_stream], Ps) :-
    !,
    unget0(-1),
    first_position(Where, Ps, []).
collect_tokens(eof(T), _, Where, [T, end_of_stream], Ps) :-
    !,
    token_position(Where, 0, Ps, Ps1),
    first_position(Where, Ps1, []).
collect_tokens(end_mark, _, Where, [], Ps) :-
    !,
    last_position(Where, Ps),
    skip_after_full_stop.
collect_tokens(end(T), _, Where, [T], Ps) :-
    !,
    token_position(Where, 1, Ps, Ps1),
    last_position(Where, Ps1),
    skip_after_full_stop.
collect_tokens(dot(T), Table, Where, [T|Ts], Ps) :-
    !,
    token_position(Where, 1, Ps, Ps1),
    dot_start_offset(Where, Where1),
    clause_token(agglutinating, 0'., Next),
    collect_tokens(Next, Table, Where1, Ts, Ps1).
collect_tokens(var(Var, Name), Table, Where, [var(Var, Name)|Ts], Ps) :-
    !,
    var_name_entry(Name, Var, Table),
    token_position(Where, 0, Ps, Ps1),
    next_clause_token(Table, Where, Ts, Ps1).
collect_tokens(T, Table, Where, [T|Ts], Ps) :-
    token_position(Where, 0, Ps, Ps1),
    next_clause_token(Table, Where, Ts, Ps1).

next_clause_token(Table, Where, Ts, Ps) :-
    getch_token(Class, Char),
    token_start_offset(Where, Where1),
    clause_token(Class, Char, Token),
    collect_tokens(Token, Table, Where1, Ts, Ps).

% Positions: From is where the token started, To the character count after
% it (less Back characters read beyond it, the "." of dot/1 and end/1).
token_position(none, _, _, _) :-
    !.
token_position(at(From), Back, [From-To|Ps], Ps) :-
    cur_input(Id),
    stream_char_count(Id, Count),
    To is Count - Back.

first_position(none, _, _) :-
    !.
first_position(at(From), [From-From|Ps], Ps).

% last_position(+Where, -Ps): the end of the positions list (left unbound
% when positions are not kept).
last_position(none, _) :-
    !.
last_position(_, []).

token_start_offset(none, none) :-
    !.
token_start_offset(_, at(From)) :-
    kilroy(From, _, _, _, _).

dot_start_offset(none, none) :-
    !.
dot_start_offset(_, at(From)) :-
    cur_input(Id),
    stream_char_count(Id, Count),
    From is Count - 1.

% After the full stop: layout up to and including the first newline is
% consumed; any other character is left for the next read.
skip_after_full_stop :-
    get_char_class(Class, Char),
    skip_layout_after_stop(Class, Char).

skip_layout_after_stop(white_space, 10) :-
    !.
skip_layout_after_stop(white_space, _) :-
    !,
    skip_after_full_stop.
skip_layout_after_stop(end_of_stream, _) :-
    !,
    unget0(-1).
skip_layout_after_stop(_, Char) :-
    unget0(Char).

% clause_token(+Class, +Char, -Token): the token whose first character Char is of
% class Class. The classes come in the order of how often they begin a
% token in ordinary program text, since the clauses are tried in turn.
clause_token(individual_char, Char, Token) :-
    punctuation_token(Char, Token),
    !.
clause_token(capital_letter, Char, var(_, Name)) :-
    !,
    pack_var_name(Char, Name).
clause_token(small_letter, Char, Token) :-
    !,
    alphameric(Char),
    buffer_name_token(Token).
clause_token(agglutinating, Char, Token) :-
    !,
    clear_byte_buffer,
    put_byte(Char),
    symbol_char_run,
    buffer_name_token(Token).
clause_token(underbar, Char, var(_, Name)) :-
    !,
    pack_var_name(Char, Name).
clause_token(digit, Char, Token) :-
    !,
    digits(Char, Value, Status),
    number_token(Status, Value, Token).
clause_token(single_quote, _, Token) :-
    !,
    clear_byte_buffer,
    quoted_atom_token(Token).
clause_token(white_space, 0'(, ' (') :-
    !.
clause_token(double_quote, _, Token) :-
    !,
    quoted_string_codes(Codes, Status),
    (   Status =:= 0
    ->  Token = string(Codes)
    ;   bad_token('end of file in "character list', Bad),
        Token = eof(Bad)
    ).
clause_token(end_of_stream, Char, Token) :-
    !,
    end_of_stream_token(Char, Token).
clause_token(percent, 0'., end_mark) :-
    !.
clause_token(individual_atom, Char, Token) :-
    !,
    clear_byte_buffer,
    put_byte(Char),
    buffer_name_token(Token).
clause_token(Class, Char, Token) :-
    name_letter_class(Class),
    !,
    alphameric(Char),
    buffer_name_token(Token).
clause_token(_, _, Token) :-
    bad_token('illegal character', Token).

name_letter_class(small_letter).
name_letter_class(small_letter2).
name_letter_class(small_letter3).
name_letter_class(small_letter4).

punctuation_token(0',, ',').
punctuation_token(0'), ')').
punctuation_token(0'(, '(').
punctuation_token(0'[, '[').
punctuation_token(0'], ']').
punctuation_token(0'|, '|').
punctuation_token(0'{, '{').
punctuation_token(0'}, '}').

% The end of the stream: with a negative character the plain end; "%" a
% line comment that ran to the end; "/" an unfinished block comment.
end_of_stream_token(Char, end_of_stream) :-
    Char < 0,
    !.
end_of_stream_token(0'%, end_of_stream) :-
    !.
end_of_stream_token(0'/, eof(Bad)) :-
    !,
    bad_token('end of file in "/*" comment', Bad).
end_of_stream_token(_, eof(Bad)) :-
    bad_token('unexpected end of file', Bad).

% buffer_name_token(-Token): the atom of the token buffer.
buffer_name_token(Token) :-
    intern_symbol(Atom, Status),
    (   Status =:= 0
    ->  Token = atom(Atom)
    ;   bad_token('atom too long', Token)
    ).

% symbol_char_run: the rest of a run of symbol characters into the token
% buffer; the first other character is pushed back.
symbol_char_run :-
    get_char_class(Class, Char),
    (   Class == agglutinating
    ->  put_byte(Char),
        symbol_char_run
    ;   unget0(Char)
    ).

% quoted_atom_token(-Token): the characters of a quoted atom up to its closing
% quote, in the token buffer.
quoted_atom_token(Token) :-
    getq(39, Char),
    (   Char >= 0
    ->  put_byte(Char),
        quoted_atom_token(Token)
    ;   Char =:= -2
    ->  buffer_name_token(Token)
    ;   bad_token('end of file in ''atom', Bad),
        Token = eof(Bad)
    ).

% quoted_string_codes(-Codes, -Status): the characters of a string; Status 1 when
% the stream ended inside it.
quoted_string_codes(Codes, Status) :-
    getq(0'", Char),
    (   Char >= 0
    ->  Codes = [Char|Codes1],
        quoted_string_codes(Codes1, Status)
    ;   Char =:= -2
    ->  Codes = [],
        Status = 0
    ;   Codes = [],
        Status = 1
    ).

% number_token(+Status, +Value, -Token): the token of the number scanner's
% answer.
number_token(0, Value, number(Value)) :-
    !.
number_token(1, Value, dot(number(Value))) :-
    !.
number_token(3, Value, end(number(Value))) :-
    !.
number_token(2, _, Token) :-
    !,
    float_from_byte_buffer(Float, Status),
    float_token(Status, Float, Token).
number_token(4, Code, Token) :-
    !,
    integer_error_token(Code, Token).
number_token(5, Code, dot(Token)) :-
    !,
    integer_error_token(Code, Token).
number_token(7, Code, end(Token)) :-
    !,
    integer_error_token(Code, Token).
number_token(6, Value, number(Value)) :-
    float(Value),
    !.
number_token(6, Code, Token) :-
    Code < 0,
    !,
    bad_token('unexpected end of file', Bad),
    Token = eof(Bad).
number_token(_, _, Token) :-
    bad_token('ill-formed floating-point number', Token).

float_token(0, Float, number(Float)) :-
    !.
float_token(1, _, Token) :-
    !,
    bad_token('floating point number too large', Token).
float_token(3, _, Token) :-
    !,
    bad_token('floating point number too long', Token).
float_token(_, _, Token) :-
    bad_token('ill-formed floating-point number', Token).

integer_error_token(-1, eof(Bad)) :-
    !,
    bad_token('end of file in 0''character', Bad).
integer_error_token(Code, Token) :-
    integer_error_message(Code, Message),
    !,
    bad_token(Message, Token).
integer_error_token(_, Token) :-
    bad_token('ill-formed integer', Token).

integer_error_message(1, 'integer too large').
integer_error_message(2, 'ill-formed integer').
integer_error_message(3, 'integer too long').
integer_error_message(4, 'radix not 0 or 2..36').

% unsigned_edge_token(+Token): Token is the error token of the text
% 2147483648 (conversion code 3), one beyond the largest integer, which the
% parser takes as -2147483648 after a minus sign.
unsigned_edge_token(bad(Message, _, _)) :-
    integer_error_message(3, Message).

% bad_token(+Message, -Token): an error token at the start of the token.
bad_token(Message, bad(Message, Line, LinePos)) :-
    kilroy(_, Line, LinePos, _, _).

% pack_var_name(+First, -Name): a variable name whose first character is
% First, packed three characters to an element.
pack_var_name(C1, [E|Es]) :-
    read_raw_char(C2),
    (   C2 < 0
    ->  E is C1 * 65536,
        Es = []
    ;   read_raw_char(C3),
        (   C3 < 0
        ->  E is C1 * 65536 + C2 * 256,
            Es = []
        ;   E is C1 * 65536 + C2 * 256 + C3,
            read_raw_char(C4),
            (   C4 < 0
            ->  Es = []
            ;   pack_var_name(C4, Es)
            )
        )
    ).
