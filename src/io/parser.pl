% parser.pl: the reader's operator-precedence parser. It turns the tokens
% of one clause (read_tokens.pl) into a term, looking each operator up in
% the operator store as it meets it, and builds the position term of every
% subterm from the parallel list of token positions (From-To offsets; the
% list may be left unbound when nobody asked for positions, its elements
% then stay unbound too).
%
% A syntax error raises '$syntax'(Message, Left), Left being the number of
% tokens not yet consumed where the parse stopped; only the reader
% (reader.pl) catches it.
%
% Relies on: the operator facts prefixop/3, infixop/4 and postfixop/3 of
% opstream_data; compose_dbref/3 for '$ref'(A, B) terms.

% parse_clause(+Tokens, ?Positions, -Term, -Position): the whole token list
% as one term of precedence at most 1200.
parse_clause(Tokens, Positions, Term, Position) :-
    parse_term(1200, Term, Position, Tokens, Rest, Positions, _),
    (   Rest == []
    ->  true
    ;   Rest = [Token|_],
        leftover_token_message(Token, Message),
        raise_syntax_error(Message, Rest)
    ).

leftover_token_message(bad(Message, _, _), Message) :-
    !.
leftover_token_message(end_of_stream, 'unexpected end of file') :-
    !.
leftover_token_message(_, 'operator expected').

% raise_syntax_error(+Message, +Rest): raises the parser's error at the first
% token of Rest.
raise_syntax_error(Message, Rest) :-
    count_tokens(Rest, 0, Left),
    raise_exception('$syntax'(Message, Left)).

count_tokens([], N, N).
count_tokens([_|Ts], N0, N) :-
    N1 is N0 + 1,
    count_tokens(Ts, N1, N).

% parse_term(+Max, -Term, -Pos, +T0, -T, ?Q0, -Q): a term of precedence at most
% Max from the tokens T0 (positions Q0); T and Q are what is left.
parse_term(Max, Var, Pos, [var(Var, _)|T], T, [Pos|Q], Q) :-
    simple_operand_end(T, Max),
    !.
parse_term(Max, Term, Pos, [Token|T0], T, [P|Q0], Q) :-
    !,
    primary_of_token(Token, P, T0, Q0, Max, Left, LeftPrec, LeftPos, T1, Q1),
    parse_continuation(T1, Q1, Max, Left, LeftPrec, LeftPos, Term, Pos, T, Q).
parse_term(_, _, _, [], _, _, _) :-
    raise_syntax_error('unexpected end of clause', []).

% simple_operand_end(+T, +Max): after a variable, T begins with a token that
% no operator reading can take: the variable is the whole term (the common
% argument and list element). The token is looked at by a predicate of its
% own, whose clauses the index tells apart by the token (those of
% simple_operand_end/2 would all be list cells).
simple_operand_end([Token|_], Max) :-
    simple_operand_end_token(Token, Max).
simple_operand_end([], _).

simple_operand_end_token(',', Max) :-
    Max < 1000.
simple_operand_end_token(')', _).
simple_operand_end_token(']', _).
simple_operand_end_token('|', Max) :-
    Max < 1100.
simple_operand_end_token('}', _).

% ---- primary terms --------------------------------------------------------------

primary_of_token(var(Var, _), P, T, Q, _, Var, 0, P, T, Q) :-
    !.
primary_of_token(atom(A), P, T1, Q1, Max, Term, Prec, Pos, T, Q) :-
    !,
    name_primary(A, P, T1, Q1, Max, Term, Prec, Pos, T, Q).
primary_of_token(number(N), P, T, Q, _, N, 0, P, T, Q) :-
    !.
primary_of_token(string(Codes), From-To, T, Q, _, Codes, 0, string_position(From, To), T, Q) :-
    !.
primary_of_token('(', _, T1, Q1, _, Term, 0, Pos, T, Q) :-
    !,
    parse_term(1200, Term, Pos, T1, T2, Q1, Q2),
    expect_token(')', T2, Q2, T, Q, _, 'missing )').
primary_of_token(' (', _, T1, Q1, _, Term, 0, Pos, T, Q) :-
    !,
    parse_term(1200, Term, Pos, T1, T2, Q1, Q2),
    expect_token(')', T2, Q2, T, Q, _, 'missing )').
primary_of_token('[', From-_, [']'|T], [_-To|Q], _, [], 0, From-To, T, Q) :-
    !.
primary_of_token('[', From-_, T1, Q1, _, [H|Tail], 0,
                 list_position(From, To, [HPos|Ps], TailPos), T, Q) :-
    !,
    parse_term(999, H, HPos, T1, T2, Q1, Q2),
    parse_list_rest(T2, Q2, Tail, Ps, TailPos, To, T, Q).
primary_of_token('{', From-_, ['}'|T], [_-To|Q], _, {}, 0, From-To, T, Q) :-
    !.
primary_of_token('{', From-FTo, T1, Q1, _, {Term}, 0,
                 term_position(From, To, From, FTo, [Pos]), T, Q) :-
    !,
    parse_term(1200, Term, Pos, T1, T2, Q1, Q2),
    expect_token('}', T2, Q2, T, Q, To, 'missing }').
primary_of_token(Token, _, T1, _, _, _, _, _, _, _) :-
    term_start_error(Token, Message),
    raise_syntax_error(Message, [Token|T1]).

term_start_error(bad(Message, _, _), Message) :-
    !.
term_start_error(end_of_stream, 'unexpected end of file') :-
    !.
term_start_error(_, 'illegal start of term').

% expect_token(+Token, +T0, ?Q0, -T, -Q, -To, +Message): the next token is Token
% (To the end of its text), else the syntax error Message.
expect_token(Token, [Token|T], [_-To|Q], T, Q, To, _) :-
    !.
expect_token(_, T0, _, _, _, _, Message) :-
    raise_syntax_error(Message, T0).

% list_rest: the elements after the first, an optional tail, and "]".
parse_list_rest([','|T1], [_|Q1], [H|Tail], [HPos|Ps], TailPos, To, T, Q) :-
    !,
    parse_term(999, H, HPos, T1, T2, Q1, Q2),
    parse_list_rest(T2, Q2, Tail, Ps, TailPos, To, T, Q).
parse_list_rest(['|'|T1], [_|Q1], Tail, [], TailPos, To, T, Q) :-
    !,
    parse_term(999, Tail, TailPos, T1, T2, Q1, Q2),
    expect_token(']', T2, Q2, T, Q, To, 'missing ]').
parse_list_rest([']'|T], [_-To|Q], [], [], none, To, T, Q) :-
    !.
parse_list_rest(T0, _, _, _, _, _, _, _) :-
    raise_syntax_error('missing ]', T0).

% name_primary: a name as a compound term, a negative number, a prefix
% operator term or an atom.
name_primary(A, From-FTo, ['('|T1], [_|Q1], _, Term, 0,
             term_position(From, To, From, FTo, ArgPs), T, Q) :-
    !,
    parse_term(999, Arg, ArgPos, T1, T2, Q1, Q2),
    parse_arguments(T2, Q2, Args, ArgPs1, 1, Arity, To, T, Q),
    ArgPs = [ArgPos|ArgPs1],
    read_compound_term(A, [Arg|Args], Arity, Term, ['('|T1]).
name_primary(-, From-_, [number(N)|T], [_-To|Q], _, Negative, 0, From-To, T, Q) :-
    !,
    Negative is -N.
name_primary(-, From-_, [Token|T], [_-To|Q], _, -2147483648, 0, From-To, T, Q) :-
    unsigned_edge_token(Token),
    !.
name_primary(A, P, T1, Q1, Max, Term, Prec, Pos, T, Q) :-
    opstream_data:prefixop(A, OpPrec, ArgPrec),
    !,
    (   prefix_op_is_atom(T1, OpPrec)
    ->  operator_atom_precedence(OpPrec, Max, Prec),
        Term = A,
        Pos = P,
        T = T1,
        Q = Q1
    ;   OpPrec > Max
    ->  raise_syntax_error('prefix operator used improperly'(A), [atom(A)|T1])
    ;   parse_term(ArgPrec, Arg, ArgPos, T1, T, Q1, Q),
        functor(Term, A, 1),
        arg(1, Term, Arg),
        Prec = OpPrec,
        P = From-FTo,
        subterm_position_end(ArgPos, To),
        Pos = term_position(From, To, From, FTo, [ArgPos])
    ).
name_primary(A, P, T, Q, Max, A, name(A, Max), P, T, Q).

% left_precedence(+Prec0, -Prec): the precedence of a left operand. A name
% read as an atom comes as name(A, Max) and is looked up in the operator
% table only here, when an operator after it needs its precedence: most
% atoms are followed by "," or ")" and never need it.
left_precedence(name(A, Max), Prec) :-
    !,
    name_operator_precedence(A, OpPrec),
    operator_atom_precedence(OpPrec, Max, Prec).
left_precedence(Prec, Prec).

% The precedence of an operator read as an atom: its own where the context
% allows it, else 0 (the writer puts such atoms in parentheses anyway).
operator_atom_precedence(OpPrec, Max, OpPrec) :-
    OpPrec =< Max,
    !.
operator_atom_precedence(_, _, 0).

name_operator_precedence(A, Prec) :-
    opstream_data:infixop(A, _, Prec, _),
    !.
name_operator_precedence(A, Prec) :-
    opstream_data:postfixop(A, _, Prec),
    !.
name_operator_precedence(_, 0).

% prefix_op_is_atom(+Tokens, +OpPrec): the prefix operator before Tokens is
% read as a plain atom. A name directly followed by "(" begins a compound
% term and is no operator here, so that - -(1) reads as -(-(1)).
prefix_op_is_atom([], _).
prefix_op_is_atom([Token|Tokens], OpPrec) :-
    prefix_atom_follower(Token, OpPrec),
    \+ functor_token_follows(Token, Tokens).

functor_token_follows(atom(_), ['('|_]).

prefix_atom_follower(')', _).
prefix_atom_follower(']', _).
prefix_atom_follower('}', _).
prefix_atom_follower(end_of_stream, _).
prefix_atom_follower('|', OpPrec) :-
    OpPrec =< 1100.
prefix_atom_follower(',', OpPrec) :-
    OpPrec =< 1000.
prefix_atom_follower(atom(B), OpPrec) :-
    (   opstream_data:infixop(B, _, Prec, _)
    ;   opstream_data:postfixop(B, _, Prec)
    ),
    Prec >= OpPrec,
    !.

% arguments: the arguments after the first, up to ")"; Arity counts them.
parse_arguments([','|T1], [_|Q1], [Arg|Args], [ArgPos|ArgPs], N0, N, To, T, Q) :-
    !,
    parse_term(999, Arg, ArgPos, T1, T2, Q1, Q2),
    N1 is N0 + 1,
    parse_arguments(T2, Q2, Args, ArgPs, N1, N, To, T, Q).
parse_arguments([')'|T], [_-To|Q], [], [], N, N, To, T, Q) :-
    !.
parse_arguments(T0, _, _, _, _, _, _, _, _) :-
    raise_syntax_error(', or ) expected in arguments', T0).

% read_compound_term(+Name, +Args, +Arity, -Term, +At): the compound, or the
% database reference of '$ref'(A, B).
read_compound_term(_, _, Arity, _, At) :-
    Arity > 255,
    !,
    raise_syntax_error('term has arity greater than 255', At).
read_compound_term('$ref', [A, B], _, Ref, At) :-
    !,
    (   integer(A),
        integer(B),
        B > 0
    ->  compose_dbref(Ref, A, B)
    ;   raise_syntax_error('invalid database reference', At)
    ).
read_compound_term(Name, Args, Arity, Term, _) :-
    functor(Term, Name, Arity),
    compound_arguments(Args, 1, Term).

% compound_arguments(+Args, +N, +Term): the arguments from the Nth on.
compound_arguments([Arg|Args], N, Term) :-
    !,
    arg(N, Term, Arg),
    N1 is N + 1,
    compound_arguments(Args, N1, Term).
compound_arguments([], _, _).

% ---- after a left operand -------------------------------------------------------

parse_continuation([Token|T1], [P|Q1], Max, Left, LeftPrec0, LeftPos, Term, Pos, T, Q) :-
    continuation_operator(Token, T1, Max, LeftPrec0, Op),
    !,
    reading_operator_term(Op, P, T1, Q1, Left, LeftPos, Left1, Prec1, Pos1, T2, Q2),
    parse_continuation(T2, Q2, Max, Left1, Prec1, Pos1, Term, Pos, T, Q).
parse_continuation(T, Q, _, Term, _, Pos, Term, Pos, T, Q).

% continuation_operator(+Token, +Next, +Max, +LeftPrec0, -Op): the token
% after a left operand continues it as the operator Op: infix(A, LA, Prec,
% RA) or postfix(A, LA, Prec) for a name, the comma and the bar as the
% infix operators of precedence 1000 and 1100.
continuation_operator(atom(A), Next, Max, LeftPrec0, Op) :-
    left_precedence(LeftPrec0, LeftPrec),
    reading_operator(A, Next, Max, LeftPrec, Op).
continuation_operator(',', _, Max, LeftPrec0, infix(',', 999, 1000, 1000)) :-
    Max >= 1000,
    left_precedence(LeftPrec0, LeftPrec),
    LeftPrec =< 999.
continuation_operator('|', _, Max, LeftPrec0, infix(;, 1099, 1100, 1100)) :-
    Max >= 1100,
    left_precedence(LeftPrec0, LeftPrec),
    LeftPrec =< 1099.

% reading_operator(+A, +Next, +Max, +LeftPrec, -Op): A continues the left
% operand as infix(A, LeftArg, Prec, RightArg) or postfix(A, LeftArg, Prec). An
% atom that is both is infix unless what follows cannot start a term.
reading_operator(A, Next, Max, LeftPrec, Op) :-
    infix_operator(A, Infix),
    reading_infix_operator(Infix, A, Next, Max, LeftPrec, Op).

% The infix reading fits and a term follows: it is taken whether or not A
% is also a postfix operator, so the postfix table is not looked at.
reading_infix_operator(Infix, _, Next, Max, LeftPrec, Infix) :-
    reading_operator_fits(Infix, Max, LeftPrec),
    token_starts_term(Next),
    !.
reading_infix_operator(Infix, A, Next, Max, LeftPrec, Op) :-
    postfix_operator(A, Postfix),
    reading_operator_choice(Infix, Postfix, Next, Max, LeftPrec, Op).

infix_operator(A, infix(A, LA, Prec, RA)) :-
    opstream_data:infixop(A, LA, Prec, RA),
    !.
infix_operator(_, none).

postfix_operator(A, postfix(A, LA, Prec)) :-
    opstream_data:postfixop(A, LA, Prec),
    !.
postfix_operator(_, none).

reading_operator_choice(none, none, _, _, _, _) :-
    !,
    fail.
reading_operator_choice(Infix, none, _, Max, LeftPrec, Infix) :-
    !,
    reading_operator_fits(Infix, Max, LeftPrec).
reading_operator_choice(none, Postfix, _, Max, LeftPrec, Postfix) :-
    !,
    reading_operator_fits(Postfix, Max, LeftPrec).
reading_operator_choice(Infix, Postfix, Next, Max, LeftPrec, Op) :-
    (   token_starts_term(Next)
    ->  (   reading_operator_fits(Infix, Max, LeftPrec)
        ->  Op = Infix
        ;   reading_operator_fits(Postfix, Max, LeftPrec),
            Op = Postfix
        )
    ;   (   reading_operator_fits(Postfix, Max, LeftPrec)
        ->  Op = Postfix
        ;   reading_operator_fits(Infix, Max, LeftPrec),
            Op = Infix
        )
    ).

reading_operator_fits(infix(_, LA, Prec, _), Max, LeftPrec) :-
    Max >= Prec,
    LeftPrec =< LA.
reading_operator_fits(postfix(_, LA, Prec), Max, LeftPrec) :-
    Max >= Prec,
    LeftPrec =< LA.

reading_operator_term(infix(A, _, Prec, RA), P, T1, Q1, Left, LeftPos, Term, Prec, Pos, T, Q) :-
    parse_term(RA, Right, RightPos, T1, T, Q1, Q),
    infix_term(A, Left, Right, Term),
    infix_term_position(LeftPos, P, RightPos, Pos).
reading_operator_term(postfix(A, _, Prec), FFrom-FTo, T, Q, Left, LeftPos, Term, Prec, Pos, T, Q) :-
    functor(Term, A, 1),
    arg(1, Term, Left),
    subterm_position_start(LeftPos, From),
    Pos = term_position(From, FTo, FFrom, FTo, [LeftPos]).

% infix_term(+Name, +Left, +Right, -Term)
infix_term(',', Left, Right, (Left, Right)) :-
    !.
infix_term(;, Left, Right, (Left ; Right)) :-
    !.
infix_term(A, Left, Right, Term) :-
    functor(Term, A, 2),
    arg(1, Term, Left),
    arg(2, Term, Right).

infix_term_position(LeftPos, FFrom-FTo, RightPos,
                    term_position(From, To, FFrom, FTo, [LeftPos, RightPos])) :-
    subterm_position_start(LeftPos, From),
    subterm_position_end(RightPos, To).

% token_starts_term(+Tokens): the first token can begin a term.
token_starts_term([var(_, _)|_]).
token_starts_term([atom(_)|_]).
token_starts_term([number(_)|_]).
token_starts_term([string(_)|_]).
token_starts_term([' ('|_]).
token_starts_term(['['|_]).
token_starts_term(['{'|_]).

% Start and end offsets of a position term (unbound when positions are not
% being kept).
subterm_position_start(Pos, _) :-
    var(Pos),
    !.
subterm_position_start(From-_, From).
subterm_position_start(string_position(From, _), From).
subterm_position_start(list_position(From, _, _, _), From).
subterm_position_start(term_position(From, _, _, _, _), From).

subterm_position_end(Pos, _) :-
    var(Pos),
    !.
subterm_position_end(_-To, To).
subterm_position_end(string_position(_, To), To).
subterm_position_end(list_position(_, To, _, _), To).
subterm_position_end(term_position(_, To, _, _, _), To).
