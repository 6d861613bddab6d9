% Small helpers of the clause compiler that are not built-ins of the
% system, written with its built-ins only, so that the compiler's source
% runs unchanged at stage 0 and inside the system.

% in_list(?X, +List): X unifies with an element of List; the first such
% element only.
in_list(X, [Y|Ys]) :-
    (   X = Y
    ->  true
    ;   in_list(X, Ys)
    ).

% split_last(+List, -Front, -Last): List (not empty) is Front followed by
% Last; found in one walk without choice points, where append/3 with an
% open first argument leaves one at every element.
split_last([X|Xs], Front, Last) :-
    split_last(Xs, X, Front, Last).

split_last([], X, [], X).
split_last([Y|Ys], X, [X|Front], Last) :-
    split_last(Ys, Y, Front, Last).

% name_concat(+A, +B, -C): C is the atom of A's text followed by B's (A and
% B atoms or integers).
name_concat(A, B, C) :-
    name(A, La),
    name(B, Lb),
    append(La, Lb, L),
    name(C, L).

% The compiler stands for each clause variable by '$var'(K). A source term
% with the name '$var' would be taken for such a variable (a clause head
% '$var'(X) would match anything), so before the variables are bound every
% source compound named '$var' is given one more argument:
% escape_var_terms/2 makes '$var'(A1, ..., An) into '$var'(A1, ..., An, [])
% and structure_functor/3 gives such a term's name and arity back as the
% source had them. No source compound named '$var' then has arity 1.

% escape_var_terms(+Term0, -Term): Term0 with its '$var' compounds escaped;
% Term0 itself when it has none.
escape_var_terms(T0, T) :-
    (   has_var_terms(T0)
    ->  escape_term(T0, T)
    ;   T = T0
    ).

has_var_terms(T) :-
    compound(T),
    functor(T, Name, Arity),
    (   Name == '$var'
    ->  true
    ;   has_var_terms(Arity, T)
    ).

has_var_terms(I, T) :-
    I > 0,
    arg(I, T, A),
    (   has_var_terms(A)
    ->  true
    ;   I1 is I - 1,
        has_var_terms(I1, T)
    ).

escape_term(T0, T) :-
    compound(T0),
    !,
    T0 =.. [Name|Args0],
    escape_terms(Args0, Args1),
    (   Name == '$var'
    ->  append(Args1, [[]], Args)
    ;   Args = Args1
    ),
    T =.. [Name|Args].
escape_term(T, T).

escape_terms([], []).
escape_terms([A0|As0], [A|As]) :-
    escape_term(A0, A),
    escape_terms(As0, As).

% structure_functor(+Term, -Name, -Arity): the name and arity of a
% structure as the source wrote it (an escaped '$var' term has one
% argument less).
structure_functor(T, Name, Arity) :-
    functor(T, Name, Arity0),
    (   Name == '$var',
        Arity0 > 1
    ->  Arity is Arity0 - 1
    ;   Arity = Arity0
    ).

% bind_variables(?Term, +N0, -N): each distinct variable of Term, met
% depth-first from left to right, is bound to '$var'(K), K counting up
% from N0; N is the next free number. The type tests and the comparison
% choose without a choice point, and the last argument of a compound (a
% list's tail) is walked by a last call, so a long list takes no stack.
bind_variables(T, N0, N) :-
    (   var(T)
    ->  T = '$var'(N0),
        N is N0 + 1
    ;   compound(T)
    ->  functor(T, _, Arity),
        bind_arguments(1, Arity, T, N0, N)
    ;   N = N0
    ).

bind_arguments(I, Arity, T, N0, N) :-
    arg(I, T, A),
    (   I < Arity
    ->  bind_variables(A, N0, N1),
        I1 is I + 1,
        bind_arguments(I1, Arity, T, N1, N)
    ;   bind_variables(A, N0, N)
    ).

% key_table(+Pairs, -Table): Pairs (N-Value, the keys non-negative
% integers in ascending order, as the variable analysis gives them) as a
% table that key_value/3 answers from: a structure whose argument N+1 is
% the value of key N, or the list itself when the keys do not fit a
% structure's arguments. The compiler looks each variable's record up at
% every occurrence; a search of the list cost time in its length.
key_table(Pairs, Table) :-
    last_key(Pairs, -1, Max),
    (   Max < 255
    ->  Size is Max + 1,
        functor(T, keys, Size),
        fill_key_table(Pairs, T),
        Table = table(T)
    ;   Table = list(Pairs)
    ).

last_key([], Max, Max).
last_key([N-_|Ps], _, Max) :-
    last_key(Ps, N, Max).

fill_key_table([], _).
fill_key_table([N-V|Ps], T) :-
    I is N + 1,
    arg(I, T, V),
    fill_key_table(Ps, T).

% key_value(+Table, +N, -Value): the value of key N; fails when the table
% has none.
key_value(table(T), N, V) :-
    I is N + 1,
    arg(I, T, V0),
    nonvar(V0),
    V = V0.
key_value(list(Pairs), N, V) :-
    in_list(N-V, Pairs).

% keysort_small_keys(+Pairs, -Sorted): Pairs sorted by key, stable, as
% keysort/2 gives them; the compiler sorts its occurrences by variable
% number through it. The system's keysort/2 and sort/2 are engine
% built-ins now, which cost less than any sort written in Prolog (16
% pairs: about 12,500 instructions against 41,000 for dropping each pair
% into a bucket of its key).
keysort_small_keys(Pairs, Sorted) :-
    keysort(Pairs, Sorted).

% sort_small_keys(+Keys, -Sorted): Keys in standard order without
% duplicates, as sort/2 gives them.
sort_small_keys(Keys, Sorted) :-
    sort(Keys, Sorted).
