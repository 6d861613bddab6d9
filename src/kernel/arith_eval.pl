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
    V is unsigned_8_at(A).
eval_row(integer_8_at(X), V) :-
    eval_expression(X, A),
    V is integer_8_at(A).
eval_row(unsigned_16_at(X), V) :-
    eval_expression(X, A),
    V is unsigned_16_at(A).
eval_row(integer_16_at(X), V) :-
    eval_expression(X, A),
    V is integer_16_at(A).
eval_row(integer_at(X), V) :-
    eval_expression(X, A),
    V is integer_at(A).
eval_row(address_at(X), V) :-
    eval_expression(X, A),
    V is address_at(A).
eval_row(single_at(X), V) :-
    eval_expression(X, A),
    V is single_at(A).
eval_row(double_at(X), V) :-
    eval_expression(X, A),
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

% arith_compare(+X, +Y, +Code): Code's bit 4 holds when X < Y, bit 1
% when X > Y, bit 2 when they are equal.
arith_compare(X, Y, Code) :-
    comparison_goal(Code, X, Y, Goal),
    eval_at(X, Goal, 1, A),
    eval_at(Y, Goal, 2, B),
    (   A < B
    ->  Code /\ 4 =\= 0
    ;   A > B
    ->  Code /\ 1 =\= 0
    ;   Code /\ 2 =\= 0
    ).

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
        store_value(Lhs, A, V)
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
    assign(unsigned_8_at(A), V).
store_value(integer_8_at(_), A, V) :-
    assign(integer_8_at(A), V).
store_value(unsigned_16_at(_), A, V) :-
    assign(unsigned_16_at(A), V).
store_value(integer_16_at(_), A, V) :-
    assign(integer_16_at(A), V).
store_value(integer_at(_), A, V) :-
    assign(integer_at(A), V).
store_value(address_at(_), A, V) :-
    assign(address_at(A), V).
store_value(single_at(_), A, V) :-
    assign(single_at(A), V).
store_value(double_at(_), A, V) :-
    assign(double_at(A), V).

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
    char_operation(Name, S, V).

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
reraise_arith_error(Error, _, _) :-
    raise_exception(Error).
