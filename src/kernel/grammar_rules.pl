% grammar_rules.pl: expand_term/2 (the user's term_expansion/2 hook, then
% the translation of grammar rules into clauses) and phrase/2,3,4, which
% run a grammar body as a goal.
%
% A non-terminal gets two extra arguments, the list before it (S0) and
% after it (S); a terminal list becomes a chain of 'C'/3 goals. Inner code
% raises system(E), E one of instantiation_error, type_error(Type,
% Culprit); the public entries turn it into the full error term.
%
% Relies on the database's database_error/2 and clause_error/3,
% set_debug_mode/2 (the debugger), print_message_guarded/3 (messages),
% the user's optional term_expansion/2 and debugger:'$Vantrel: call'/1.

% expand_term(+T, -X): T as the loader compiles it.
expand_term(T, X) :-
    var(T),
    !,
    X = T.
expand_term(T, X) :-
    user_term_expansion(T, X1),
    !,
    X = X1.
expand_term(T, X) :-
    on_exception(E, dcg_rule(T, X1), clause_error(E, expand_term(T, X), 1)),
    !,
    X = X1.
expand_term(T, T).

% user_term_expansion(+T, -X): the user's hook, once, with the debugger
% off; an exception it raises is printed and counts as failure.
user_term_expansion(T, X) :-
    set_debug_mode(1, Old),
    (   on_exception(E,
                     user:term_expansion(T, X0),
                     expansion_error(E, T, X0))
    ->  set_debug_mode(Old, _),
        X = X0
    ;   set_debug_mode(Old, _),
        fail
    ).

expansion_error(E, T, X) :-
    print_message_guarded(normal, E, user:term_expansion(T, X)),
    fail.

% phrase(:P, ?L), phrase(:P, ?L, ?R): P run as a grammar body over L, the
% rest being [] or R. P arrives qualified with the caller's module; an
% error names the body as written, without the qualifiers of atom modules
% (a qualifier whose module is wrong stays, since the error is about it).
phrase(P, L) :-
    on_exception(E, phrase(P, user, L, []), phrase_error(E, P, L)).

phrase(P, L, R) :-
    on_exception(E, phrase(P, user, L, R), phrase_error(E, P, L, R)).

phrase_error(E, P, L) :-
    phrase_body_written(P, P0),
    database_error(E, phrase(P0, L)).

phrase_error(E, P, L, R) :-
    phrase_body_written(P, P0),
    database_error(E, phrase(P0, L, R)).

phrase_body_written(P, P0) :-
    nonvar(P),
    P = M:P1,
    atom(M),
    !,
    phrase_body_written(P1, P0).
phrase_body_written(P, P).

% phrase(+P, +M, ?S0, ?S): P run as a grammar body in module M.
phrase(P, _, _, _) :-
    var(P),
    !,
    raise_exception(system(type_error(callable, P))).
phrase(M1:P1, _, S0, S) :-
    !,
    must_be_module(M1),
    phrase(P1, M1, S0, S).
phrase([], _, S0, S) :-
    !,
    S0 = S.
phrase([T|Ts], _, S0, S) :-
    !,
    terminals_append([T|Ts], S, S0).
phrase(P, M, S0, S) :-
    callable(P),
    !,
    dcg_body(P, S0, S, G),
    debugger:'$Vantrel: call'(M:G).
phrase(P, _, _, _) :-
    raise_exception(system(type_error(callable, P))).

terminals_append([], S, S).
terminals_append([T|Ts], S, [T|S0]) :-
    terminals_append(Ts, S, S0).

% must_be_module(?M): M is an atom; else the wrapped error.
must_be_module(M) :-
    atom(M),
    !.
must_be_module(M) :-
    var(M),
    !,
    raise_exception(system(instantiation_error)).
must_be_module(M) :-
    raise_exception(system(type_error(atom, M))).

% dcg_rule(+T, -C): the clause of the grammar rule T; fails when T is not
% a grammar rule.
dcg_rule(T, M:C) :-
    T = M:R,
    nonvar(R),
    R = (H --> B),
    !,
    dcg_clause(H, B, C).
dcg_rule((H --> B), C) :-
    dcg_clause(H, B, C).

dcg_clause(H, B, (Head :- Body)) :-
    dcg_head(H, Wrap, NT, PushBack),
    dcg_non_terminal(NT, S0, S, Head0),
    wrapped_head(Wrap, Head0, Head),
    dcg_terminals(PushBack, S, S1, PushGoal),
    dcg_branch(B, S0, S1, BodyGoal),
    dcg_conj(BodyGoal, PushGoal, Body).

% dcg_head(+H, -Wrap, -NT, -PushBack): a module wrapper (none or a module),
% the non-terminal and the pushback list of a rule's head.
dcg_head(H, _, _, _) :-
    var(H),
    !,
    raise_exception(system(instantiation_error)).
dcg_head(M:H, M, NT, PushBack) :-
    !,
    must_be_module(M),
    dcg_head(H, _, NT, PushBack).
dcg_head((NT, PushBack), none, NT, PushBack) :-
    !,
    proper_terminal_list(PushBack),
    callable_non_terminal(NT).
dcg_head(NT, none, NT, []) :-
    callable_non_terminal(NT).

callable_non_terminal(NT) :-
    var(NT),
    !,
    raise_exception(system(instantiation_error)).
callable_non_terminal(NT) :-
    callable(NT),
    !.
callable_non_terminal(NT) :-
    raise_exception(system(type_error(callable, NT))).

wrapped_head(none, Head, Head) :-
    !.
wrapped_head(M, Head, M:Head).

% dcg_non_terminal(+NT, ?S0, ?S, -G): NT with S0 and S added.
dcg_non_terminal(NT, S0, S, G) :-
    functor(NT, Name, A),
    A2 is A + 2,
    functor(G, Name, A2),
    copy_args(1, A, NT, G),
    A1 is A + 1,
    arg(A1, G, S0),
    arg(A2, G, S).

copy_args(I, A, _, _) :-
    I > A,
    !.
copy_args(I, A, NT, G) :-
    arg(I, NT, X),
    arg(I, G, X),
    I1 is I + 1,
    copy_args(I1, A, NT, G).

% proper_terminal_list(?L): L is a proper list; else the wrapped error.
proper_terminal_list(L) :-
    var(L),
    !,
    raise_exception(system(instantiation_error)).
proper_terminal_list([]) :-
    !.
proper_terminal_list([_|L]) :-
    !,
    proper_terminal_list(L).
proper_terminal_list(L) :-
    raise_exception(system(type_error(list, L))).

% dcg_terminals(+L, ?S0, ?S, -G): the 'C'/3 chain of a proper list.
dcg_terminals([], S0, S, true) :-
    !,
    S = S0.
dcg_terminals([T], S0, S, 'C'(S0, T, S)) :-
    !.
dcg_terminals([T|Ts], S0, S, ('C'(S0, T, S1), G)) :-
    dcg_terminals(Ts, S1, S, G).

% dcg_branch(+B, ?S0, ?S, -G): B translated from S0 to S; a branch that
% consumes nothing binds its output explicitly.
dcg_branch(B, S0, S, G) :-
    dcg_body(B, S0, S1, G1),
    (   S1 == S0
    ->  dcg_conj(G1, S = S0, G)
    ;   S1 = S,
        G = G1
    ).

% dcg_body(+B, ?S0, ?S, -G): the goal of the grammar body B.
dcg_body(B, S0, S, phrase(B, S0, S)) :-
    var(B),
    !.
dcg_body((A, C), S0, S, G) :-
    !,
    dcg_body(A, S0, S1, GA),
    dcg_body(C, S1, S, GC),
    dcg_conj(GA, GC, G).
dcg_body((C -> T), S0, S, (GC -> GT)) :-
    !,
    dcg_body(C, S0, S1, GC),
    dcg_branch(T, S1, S, GT).
dcg_body((A ; C), S0, S, (GA ; GC)) :-
    !,
    dcg_branch(A, S0, S, GA),
    dcg_branch(C, S0, S, GC).
dcg_body({G}, S0, S, G) :-
    !,
    S = S0.
dcg_body(!, S0, S, !) :-
    !,
    S = S0.
dcg_body(M:B, S0, S, M:G) :-
    !,
    dcg_body(B, S0, S, G).
dcg_body([], S0, S, true) :-
    !,
    S = S0.
dcg_body([T|Ts], S0, S, G) :-
    !,
    proper_terminal_list([T|Ts]),
    dcg_terminals([T|Ts], S0, S, G).
dcg_body(B, S0, S, G) :-
    callable(B),
    !,
    dcg_non_terminal(B, S0, S, G).
dcg_body(B, _, _, _) :-
    raise_exception(system(type_error(callable, B))).

% dcg_conj(+A, +B, -G): A and B, leaving out a true.
dcg_conj(A, B, B) :-
    A == true,
    !.
dcg_conj(A, B, A) :-
    B == true,
    !.
dcg_conj(A, B, (A, B)).
