% read_tokens.pl: the token level of the reader. The engine reads the
% tokens of one clause in one service call (clause_tokens/6,
% engine/io/clause_tokens.cc): it skips layout and comments, scans names,
% numbers, quoted items and variable names, ends the clause at its full
% stop and finds the clause's variables by name; this file selects the
% input and handles the prompt around it.
%
% Tokens: var(Var, PackedName), atom(A), number(N), string(Codes), the
% punctuation atoms '(' (directly after a token), ' (' (after layout), ')',
% '[', ']', '{', '}', ',', '|', bad(Message, Line, LinePosition) and
% end_of_stream. A variable name is packed three character codes to an
% element (variable_table.pl); every occurrence of a name but "_" shares
% one variable.
%
% Relies on the engine's clause_tokens/6, on the stream services
% cur_input/1, set_input_stream/2, curin_needs_prompt/1, getprompt/1,
% setprompt/2, and on the message and editor hooks print_silent/1 and
% emacs_before_read/1.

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
% current input, the clause's variable table and the position record
% '$stream_position'(CharCount, Line, LinePosition, Record, Reserved) of its
% first token.
read_tokens(Table, Tokens, Start) :-
    read_tokens(Table, Tokens, Start, 0, _).

% read_tokens(-Table, -Tokens, -Start, +Flags, -Positions): as above; the
% table is vars(Names, Singletons, All) with the lists that flags 2, 4 and
% 64 ask for ([] for the others). With flag 8 Positions is the list of
% From-To character offsets of the tokens (From where the token starts, To
% the character count after it), else it is left unbound.
read_tokens(Table, Tokens, Start, Flags, Positions) :-
    clause_tokens(Flags, Tokens, Start, Table, Positions0, Status),
    (   Status =:= 0
    ->  true
    ;   raise_exception(resource_error(0, memory, 0))
    ),
    (   Flags /\ 8 =:= 0
    ->  true
    ;   Positions = Positions0
    ).

% unsigned_edge_token(+Token): Token is the error token of the text
% 2147483648 (conversion code 3), one beyond the largest integer, which the
% parser takes as -2147483648 after a minus sign.
unsigned_edge_token(bad('integer too long', _, _)).
