% listing.pl: numbervars/3, portray_clause/1 and listing/0,1,2 of module
% system: clauses written in the system's layout, variables named A, B, ...,
% one goal a line at indent 8, if-then-else and disjunctions in an indented
% column form ("(   C ->", the then-part 4 further in, ";   " before each
% alternative, ")" on its own line), and a full stop.
%
% Relies on: the term writer's write/3 (term, flags word, priority), the
% character primitives put_atom/2, put_punct/1, put_spaces/2 and
% clear_type_written/0, fresh_line/0 (streams.pl), the operator table
% (prefixop/3 of module opstream_data), type_in_module/1, import_chain/4,
% current_module/1, defined_procedure/4, clause/2 and must_be_integer/3.

% numbervars(?T, +Start, ?End): the variables of T, left to right and depth
% first, bound to '$VAR'(Start), '$VAR'(Start+1), ...
numbervars(T, Start, End) :-
    must_be_integer(Start, 2, numbervars(T, Start, End)),
    number_vars(T, Start, End0),
    End = End0.

number_vars(T, N0, N) :-
    var(T),
    !,
    T = '$VAR'(N0),
    N is N0 + 1.
number_vars(T, N0, N) :-
    compound(T),
    !,
    functor(T, _, A),
    number_args(1, A, T, N0, N).
number_vars(_, N, N).

number_args(I, A, T, N0, N) :-
    (   I > A
    ->  N = N0
    ;   arg(I, T, X),
        number_vars(X, N0, N1),
        I1 is I + 1,
        number_args(I1, A, T, N1, N)
    ).

% The flags word of every goal and head: quoted, numbervars, default depth.
clause_write_flags(268435441).

% portray_clause(?C): C written as a clause; always succeeds and leaves C
% as it was.
portray_clause(C) :-
    portray_clause_work(C),
    fail.
portray_clause(_).

portray_clause_work(C) :-
    fresh_line,
    numbervars(C, 0, _),
    strip_clause_module(C, user, M, C1),
    clause_kind(C1, M, Kind, Module),
    clear_type_written,
    write_qualified(Kind, Module),
    put_punct(0'.),
    put_spaces(0'\n, 0).

strip_clause_module(C, M0, M, C1) :-
    nonvar(C),
    C = Q:C0,
    atom(Q),
    !,
    strip_clause_module(C0, Q, M, C1).
strip_clause_module(C, M, M, C).

% clause_kind(+C, +M, -Kind, -Module): the kind of C with its parts; a
% qualified rule head gives its module.
clause_kind((:- D), M, directive(':- ', D), M) :-
    !.
clause_kind((?- Q), M, directive('?- ', Q), M) :-
    !.
clause_kind((H --> B), M0, rule(' --> ', H1, B), M) :-
    !,
    strip_clause_module(H, M0, M, H1).
clause_kind((H :- B), M0, Kind, M) :-
    !,
    strip_clause_module(H, M0, M, H1),
    (   B == true
    ->  Kind = fact(H1)
    ;   Kind = rule(' :- ', H1, B)
    ).
clause_kind(C, M, fact(C), M).

write_qualified(fact(H), M) :-
    M \== user,
    !,
    write_term_999(M:H).
write_qualified(Kind, M) :-
    M \== user,
    !,
    put_atom(M, 1),
    put_punct(0':),
    put_punct(0'(),
    write_kind(Kind),
    put_punct(0')).
write_qualified(Kind, _) :-
    write_kind(Kind).

write_kind(fact(H)) :-
    write_term_999(H).
write_kind(rule(Neck, H, B)) :-
    write_term_999(H),
    put_atom(Neck, 0),
    write_rule_body(B).
write_kind(directive(Prefix, D)) :-
    put_atom(Prefix, 0),
    (   directive_operator(D, Name, Arg)
    ->  put_atom(Name, 1),
        put_spaces(0'\n, 8),
        write_goal(Arg, 8)
    ;   write_goal(D, 3)
    ).

% directive_operator(+D, -Name, -Arg): D is Name(Arg) with Name a prefix
% operator of priority 1150 and argument priority 1149.
directive_operator(D, Name, Arg) :-
    compound(D),
    functor(D, Name, 1),
    opstream_data:prefixop(Name, 1150, 1149),
    !,
    arg(1, D, Arg).

write_rule_body(B) :-
    B == !,
    !,
    write_term_999(B).
write_rule_body(B) :-
    nonvar(B),
    B = (C, Rest),
    C == !,
    !,
    write_term_999(C),
    put_punct(0',),
    put_spaces(0'\n, 8),
    write_goal(Rest, 8).
write_rule_body(B) :-
    put_spaces(0'\n, 8),
    write_goal(B, 8).

% write_goal(+G, +I): G at indent I.
write_goal(G, I) :-
    nonvar(G),
    G = (A, B),
    !,
    write_goal(A, I),
    put_punct(0',),
    put_spaces(0'\n, I),
    write_goal(B, I).
write_goal(G, I) :-
    nonvar(G),
    is_disjunction(G),
    !,
    put_spaces(0'(, 3),
    J is I + 4,
    write_disjunction(G, J, I).
write_goal(G, I) :-
    nonvar(G),
    G = {G1},
    !,
    put_spaces(0'{, 3),
    J is I + 4,
    write_goal(G1, J),
    (   nonvar(G1),
        ( G1 = (_, _) ; is_disjunction(G1) )
    ->  put_spaces(0'\n, I)
    ;   put_spaces(0' , 2)
    ),
    put_punct(0'}).
write_goal(G, _) :-
    write_term_999(G).

is_disjunction((_ ; _)).
is_disjunction((_ -> _)).

% write_disjunction(+G, +J, +I): the branches at the inner indent J, the
% separators at the outer indent I.
write_disjunction(G, J, I) :-
    nonvar(G),
    G = (CT ; E),
    nonvar(CT),
    CT = (C -> T),
    !,
    write_goal(C, J),
    put_atom(' ->', 0),
    put_spaces(0'\n, J),
    write_goal(T, J),
    put_spaces(0'\n, I),
    put_spaces(0';, 3),
    write_disjunction(E, J, I).
write_disjunction(G, J, I) :-
    nonvar(G),
    G = (A ; E),
    !,
    write_goal(A, J),
    put_spaces(0'\n, I),
    put_spaces(0';, 3),
    write_disjunction(E, J, I).
write_disjunction(G, J, I) :-
    nonvar(G),
    G = (C -> T),
    !,
    write_goal(C, J),
    put_atom(' ->', 0),
    put_spaces(0'\n, J),
    write_goal(T, J),
    put_spaces(0'\n, I),
    put_punct(0')).
write_disjunction(G, J, I) :-
    write_goal(G, J),
    put_spaces(0'\n, I),
    put_punct(0')).

write_term_999(T) :-
    clause_write_flags(F),
    write(T, F, 999).

% ---------------------------------------------------------------------------
% listing/0,1,2: the clauses of the dynamic and interpreted procedures.

listing :-
    type_in_module(M),
    listing(_, M).

listing(Spec) :-
    listing(Spec, user).

listing(Spec, Module) :-
    var(Spec),
    !,
    list_procedures(_, _, Module).
listing(Spec, Module) :-
    atom(Spec),
    !,
    list_procedures(Spec, _, Module).
listing(Name/Arity, Module) :-
    !,
    list_procedures(Name, Arity, Module).
listing(M:Spec, _) :-
    !,
    listing(Spec, M).
listing([], _) :-
    !.
listing([Spec|Specs], Module) :-
    !,
    listing(Spec, Module),
    listing(Specs, Module).

% list_procedures(?Name, ?Arity, ?Module): always succeeds.
list_procedures(Name, Arity, Module) :-
    (   listing_module(Name, Arity, Module, D),
        defined_procedure(Name, Arity, D, _),
        nl,
        functor(Head, Name, Arity),
        clause(D:Head, Body),
        list_clause(D, Module, Head, Body),
        fail
    ;   true
    ).

% listing_module(?Name, ?Arity, ?Module, -D): the modules searched: Module
% and those it imports Name/Arity from, or every current module.
listing_module(Name, Arity, Module, D) :-
    nonvar(Module),
    !,
    (   D = Module
    ;   import_chain(Name, Arity, Module, D),
        D \== Module
    ).
listing_module(_, _, _, D) :-
    current_module(D).

list_clause(D, Module, Head, Body) :-
    (   D == Module
    ->  portray_clause((Head :- Body))
    ;   portray_clause(D:(Head :- Body))
    ).
