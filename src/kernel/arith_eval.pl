% arith_eval.pl: arithmetic evaluation written in Prolog.
%
% Compiled clauses evaluate arithmetic inline. This evaluator serves what
% the compiler cannot inline: the callable forms of is/2, the comparisons,
% assign/2, fetch_atom/2, store_atom/2 and put/1 (reached through call/1
% or the debugger), the character and count arguments of the stream and
% terminal predicates, and the resumption of an inline instruction whose
% operand the engine leaves to Prolog. Every operation is computed by the
% same inline instruction that compiled code uses (each row below is one
% `is` over evaluated operands), so results, integer or float mode and
% overflow are the engine's own.
%
% Errors: eval_expression/2 raises with the placeholder goal system and
% argument 1; each public entry evaluates its operands under a catcher and
% re-raises the error with its own goal and the operand's position
% (reraise_arith_error/3).
%
% Relies on raise_exception/1, on_exception/3, check_atom_arg/3, the stubs
% get_an_atom/2 and atom_index/2, and the character output predicates put/2, skip/2, tab/2, ttyput/1, ttyskip/1,
% ttytab/1.

% eval_expression(+E, -V)
eval_expression(E, V) :-
    number(E),
    !,
    V = E.
eval_expression(E, _) :-
    var(E),
    !,
    raise_exception(instantiation_error(system, 1)).
eval_expression(E, V) :-
    eval_row(E, V),
    !.
eval_expression(E, _) :-
    raise_exception(type_error(system, 1, number, E)).

% eval_row(+E, -V): fails only when E matches no row.
eval_row([X], V) :-
    eval_expression(X, V).
eval_row(float(X), V) :-
    eval_expression(X, A),
    V is float(A).
eval_row(integer(X), V) :-
    eval_expression(X, A),
    V is integer(A).
eval_row(-X, V) :-
    eval_expression(X, A),
    V is -A.
eval_row(\(X), V) :-
    eval_expression(X, A),
    V is \(A).
eval_row(abs(X), V) :-
    eval_expression(X, A),
    V is abs(A).
eval_row(X+Y, V) :-
    eval_pair(X, Y, A, B),
    V is A+B.
eval_row(X-Y, V) :-
    eval_pair(X, Y, A, B),
    V is A-B.
eval_row(X*Y, V) :-
    eval_pair(X, Y, A, B),
    V is A*B.
eval_row(X/Y, V) :-
    eval_pair(X, Y, A, B),
    V is A/B.
eval_row(X//Y, V) :-
    eval_pair(X, Y, A, B),
    V is A//B.
eval_row(X div Y, V) :-
    eval_pair(X, Y, A, B),
    V is A//B.
eval_row(X mod Y, V) :-
    eval_pair(X, Y, A, B),
    V is A mod B.
eval_row(X/\Y, V) :-
    eval_pair(X, Y, A, B),
    V is A/\B.
eval_row(X\/Y, V) :-
    eval_pair(X, Y, A, B),
    V is A\/B.
eval_row(\(X, Y), V) :-
    eval_pair(X, Y, A, B),
    V is \(A, B).
eval_row(X<<Y, V) :-
    eval_pair(X, Y, A, B),
    V is A<<B.
eval_row(X>>Y, V) :-
    eval_pair(X, Y, A, B),
    V is A>>B.
eval_row(max(X, Y), V) :-
    eval_pair(X, Y, A, B),
    V is max(A, B).
eval_row(min(X, Y), V) :-
    eval_pair(X, Y, A, B),
    V is min(A, B).
eval_row(unsigned_8_at(X), V) :-
    eval_expression(X, A),
    raw_address(A, 1, read),
    V is unsigned_8_at(A).
eval_row(integer_8_at(X), V) :-
    eval_expression(X, A),
    raw_address(A, 1, read),
    V is integer_8_at(A).
eval_row(unsigned_16_at(X), V) :-
    eval_expression(X, A),
    raw_address(A, 2, read),
    V is unsigned_16_at(A).
eval_row(integer_16_at(X), V) :-
    eval_expression(X, A),
    raw_address(A, 2, read),
    V is integer_16_at(A).
eval_row(integer_at(X), V) :-
    eval_expression(X, A),
    raw_address(A, 4, read),
    V is integer_at(A).
eval_row(address_at(X), V) :-
    eval_expression(X, A),
    raw_address(A, 4, read),
    V is address_at(A).
eval_row(single_at(X), V) :-
    eval_expression(X, A),
    raw_address(A, 4, read),
    V is single_at(A).
eval_row(double_at(X), V) :-
    eval_expression(X, A),
    raw_address(A, 8, read),
    V is double_at(A).

% eval_pair(+X, +Y, -A, -B): X, then Y.
eval_pair(X, Y, A, B) :-
    eval_expression(X, A),
    eval_expression(Y, B).

% eval_at(+E, +Goal, +ArgNo, -V): E evaluated; an error is re-raised with
% Goal and ArgNo.
eval_at(E, Goal, ArgNo, V) :-
    on_exception(Error, eval_expression(E, V),
                 reraise_arith_error(Error, Goal, ArgNo)).

% eval_is(+E, ?X): the callable X is E.
eval_is(E, X) :-
    eval_at(E, is(X, E), 2, V),
    X = V.

% The callable forms.
X is E :-
    eval_is(E, X).

X > Y :-
    arith_compare(X, Y, 1).
X =:= Y :-
    arith_compare(X, Y, 2).
X >= Y :-
    arith_compare(X, Y, 3).
X < Y :-
    arith_compare(X, Y, 4).
X =\= Y :-
    arith_compare(X, Y, 5).
X =< Y :-
    arith_compare(X, Y, 6).

% arith_compare(+X, +Y, +Code): the comparison of Code (1 >, 2 =:=, 3 >=,
% 4 <, 5 =\=, 6 =<) decided from two facts, A below B and A equal to B, as
% the inline comparison instructions decide it: an unordered pair (a NaN
% on either side) counts as both below and equal, so one rule gives one
% answer whichever way the comparison runs.
arith_compare(X, Y, Code) :-
    comparison_goal(Code, X, Y, Goal),
    eval_at(X, Goal, 1, A),
    eval_at(Y, Goal, 2, B),
    (   A < B
    ->  Below = 1
    ;   Below = 0
    ),
    (   A =:= B
    ->  Equal = 1
    ;   Equal = 0
    ),
    comparison_holds(Code, Below, Equal).

% comparison_holds(+Code, +Below, +Equal)
comparison_holds(1, 0, 0).
comparison_holds(2, _, 1).
comparison_holds(3, 0, _).
comparison_holds(4, 1, _).
comparison_holds(5, _, 0).
comparison_holds(6, 1, _) :-
    !.
comparison_holds(6, _, 1).

% comparison_goal(+Code, +X, +Y, -Goal): the goal an error names. The cuts
% keep a comparison that succeeds from leaving a choice point behind (the
% clauses are tried in order), which would hold on to the caller's frames.
comparison_goal(1, X, Y, X > Y) :-
    !.
comparison_goal(2, X, Y, X =:= Y) :-
    !.
comparison_goal(3, X, Y, X >= Y) :-
    !.
comparison_goal(4, X, Y, X < Y) :-
    !.
comparison_goal(5, X, Y, X =\= Y) :-
    !.
comparison_goal(6, X, Y, X =< Y).

% assign(+Lhs, +E): the value of E stored into the place Lhs names.
assign(Lhs, E) :-
    Goal = assign(Lhs, E),
    eval_at(E, Goal, 2, V),
    (   var(Lhs)
    ->  raise_exception(instantiation_error(Goal, 1))
    ;   assignable(Lhs, AddressExpression)
    ->  eval_at(AddressExpression, Goal, 1, A),
        on_exception(Error, store_value(Lhs, A, V),
                     reraise_arith_error(Error, Goal, 1))
    ;   raise_exception(domain_error(Goal, 1, 'lhs term', Lhs, 0))
    ).

% assignable(+Lhs, -AddressExpression)
assignable(unsigned_8_at(A), A).
assignable(integer_8_at(A), A).
assignable(unsigned_16_at(A), A).
assignable(integer_16_at(A), A).
assignable(integer_at(A), A).
assignable(address_at(A), A).
assignable(single_at(A), A).
assignable(double_at(A), A).

% store_value(+Lhs, +A, +V): the store instruction of Lhs's width.
store_value(unsigned_8_at(_), A, V) :-
    raw_address(A, 1, write),
    assign(unsigned_8_at(A), V).
store_value(integer_8_at(_), A, V) :-
    raw_address(A, 1, write),
    assign(integer_8_at(A), V).
store_value(unsigned_16_at(_), A, V) :-
    raw_address(A, 2, write),
    assign(unsigned_16_at(A), V).
store_value(integer_16_at(_), A, V) :-
    raw_address(A, 2, write),
    assign(integer_16_at(A), V).
store_value(integer_at(_), A, V) :-
    raw_address(A, 4, write),
    assign(integer_at(A), V).
store_value(address_at(_), A, V) :-
    raw_address(A, 4, write),
    assign(address_at(A), V).
store_value(single_at(_), A, V) :-
    raw_address(A, 4, write),
    assign(single_at(A), V).
store_value(double_at(_), A, V) :-
    raw_address(A, 8, write),
    assign(double_at(A), V).

% raw_address(+A, +Width, +Action): the Width bytes at address A lie where
% Prolog code may read and write memory: in the arena above its first
% 64 KB. Otherwise a permission error names the address (the goal is put
% in by reraise_arith_error/3).
raw_address(A, Width, _) :-
    integer(A),
    A >= 65536,
    A =< 2147483647 - (Width - 1),
    !.
raw_address(A, _, _) :-
    \+ integer(A),
    !.
raw_address(A, _, Action) :-
    raise_exception(permission_error(system, Action, address, A, 0)).

% fetch_atom(+A, ?Atom): the atom whose word lies at address A; a word
% that is no valid atom word (tag 7, below the atom limit) is refused.
fetch_atom(A, Atom) :-
    Goal = fetch_atom(A, Atom),
    eval_at(A, Goal, 1, Address),
    W is integer_at(Address),
    (   W /\ 7 =:= 7,
        W >= 7,
        W < integer_at(atom_limit)
    ->  get_an_atom(Address, Atom0),
        Atom = Atom0
    ;   raise_exception(range_error(Goal, 2, atom, 0))
    ).

% store_atom(+A, +Atom): Atom's word (its index times 8, tag 7) stored at
% address A.
store_atom(A, Atom) :-
    Goal = store_atom(A, Atom),
    eval_at(A, Goal, 1, Address),
    check_atom_arg(Atom, 2, Goal),
    atom_index(Atom, I),
    assign(integer_at(Address), I * 8 + 7).

% put(+X): the callable form of the character output.
put(X) :-
    eval_char_arg(X, put).

% eval_char_arg(+X, +Name): X evaluated, then the character operation
% Name on the current output.
eval_char_arg(X, Name) :-
    Goal =.. [Name, X],
    eval_at(X, Goal, 1, V),
    char_value(V, X, Goal, 1),
    char_operation(Name, V).

char_operation(put, V) :-
    put(V).
char_operation(skip, V) :-
    skip(V).
char_operation(tab, V) :-
    tab(V).
char_operation(ttyput, V) :-
    ttyput(V).
char_operation(ttyskip, V) :-
    ttyskip(V).
char_operation(ttytab, V) :-
    ttytab(V).

% eval_char_arg(+X, +Name, ?S): the same on stream S (X is argument 2);
% Name is unifies S with the value instead.
eval_char_arg(X, is, S) :-
    !,
    eval_at(X, is(S, X), 2, V),
    S = V.
eval_char_arg(X, Name, S) :-
    Goal =.. [Name, S, X],
    eval_at(X, Goal, 2, V),
    char_value(V, X, Goal, 2),
    char_operation(Name, S, V).

% char_value(+V, +X, +Goal, +ArgNo): the value V of X, argument ArgNo of
% Goal, is an integer; a float is a type error (handing it on would only
% come back here).
char_value(V, _, _, _) :-
    integer(V),
    !.
char_value(_, X, Goal, ArgNo) :-
    raise_exception(type_error(Goal, ArgNo, integer, X)).

char_operation(put, S, V) :-
    put(S, V).
char_operation(skip, S, V) :-
    skip(S, V).
char_operation(tab, S, V) :-
    tab(S, V).

% eval_operands(+Goal, ?Values): the operands of an inline instruction
% that met an operand the engine leaves to Prolog.
eval_operands(is(X, E), one_T(V)) :-
    !,
    eval_at(E, is(X, E), 2, V).
eval_operands(assign(Lhs, E), two_Ts(A, V)) :-
    !,
    Goal = assign(Lhs, E),
    (   nonvar(Lhs),
        assignable(Lhs, AddressExpression)
    ->  eval_at(AddressExpression, Goal, 1, A),
        (   integer(A)
        ->  true
        ;   raise_exception(type_error(Goal, 1, integer, AddressExpression))
        )
    ;   raise_exception(domain_error(Goal, 1, 'lhs term', Lhs, 0))
    ),
    eval_at(E, Goal, 2, V).
eval_operands(Goal, two_Ts(V1, V2)) :-
    functor(Goal, _, 2),
    arg(1, Goal, X),
    arg(2, Goal, Y),
    eval_at(X, Goal, 1, V1),
    eval_at(Y, Goal, 2, V2).

% reraise_arith_error(+Error, +Goal, +ArgNo)
reraise_arith_error(representation_error(_, _, R), Goal, ArgNo) :-
    !,
    raise_exception(representation_error(Goal, ArgNo, R)).
reraise_arith_error(instantiation_error(_, _), Goal, ArgNo) :-
    !,
    raise_exception(instantiation_error(Goal, ArgNo)).
reraise_arith_error(type_error(_, _, T, C), Goal, ArgNo) :-
    !,
    raise_exception(type_error(Goal, ArgNo, T, C)).
reraise_arith_error(domain_error(_, _, D, C, _), Goal, ArgNo) :-
    !,
    raise_exception(domain_error(Goal, ArgNo, D, C, 0)).
reraise_arith_error(permission_error(_, Action, address, A, M), Goal, _) :-
    !,
    raise_exception(permission_error(Goal, Action, address, A, M)).
reraise_arith_error(Error, _, _) :-
    raise_exception(Error).
