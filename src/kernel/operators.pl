% operators.pl: defining and querying operators.
%
% The table is the facts prefixop/3, infixop/4 and postfixop/3 of
% opstream_data (operator_table.pl); a name has at most one definition of
% each kind. An operator type maps to its kind and to the adjustments that
% give its argument priorities (an argument priority is the priority minus
% the adjustment). Every argument of op/3 is checked before the table
% changes, so a bad call defines nothing.
%
% Relies on error_checks.pl, assertz/1 and retractall/1.

% op_type(?Type, ?Kind, ?LeftAdjust, ?RightAdjust)
op_type(fx, prefix, 0, 1).
op_type(fy, prefix, 0, 0).
op_type(xfy, infix, 1, 0).
op_type(xfx, infix, 1, 1).
op_type(yfx, infix, 0, 1).
op_type(yf, postfix, 0, 0).
op_type(xf, postfix, 1, 0).

% op(+Priority, +Type, +Names): defines (Priority 1 to 1200) or removes
% (Priority 0) the operators Names of Type.
op(P, T, Names) :-
    Goal = op(P, T, Names),
    op_priority(P, Goal),
    op_kind(T, Goal, Kind, LA, RA),
    op_names(Names, Goal, List),
    L is P - LA,
    R is P - RA,
    add_ops(List, Kind, P, L, R).

op_priority(P, _) :-
    integer(P),
    P >= 0,
    P =< 1200,
    !.
op_priority(P, Goal) :-
    must_be_in_range(P, 0, 1200, 1, Goal).

op_kind(T, _, Kind, LA, RA) :-
    atom(T),
    op_type(T, Kind, LA, RA),
    !.
op_kind(T, Goal, _, _, _) :-
    must_be_member(T, [yf, xf, xfy, xfx, yfx, fx, fy], 2, Goal),
    fail.

% op_names(+Names, +Goal, -List): one atom (the empty list included) or a
% proper list of atoms.
op_names(Name, _, [Name]) :-
    atom(Name),
    !.
op_names(Names, Goal, Names) :-
    check_op_names(Names, Goal).

% check_op_names(+Names, +Goal)
check_op_names(Names, Goal) :-
    var(Names),
    !,
    raise_exception(instantiation_error(Goal, 3)).
check_op_names([], _) :-
    !.
check_op_names([Name|Names], Goal) :-
    !,
    must_be_atom(Name, 3, Goal),
    check_op_names(Names, Goal).
check_op_names(Tail, Goal) :-
    raise_exception(type_error(Goal, 3, list, Tail)).

% add_ops(+Names, +Kind, +P, +L, +R): each name in order loses its
% definition of Kind and, when P > 0, gets the new one at the end.
add_ops([], _, _, _, _).
add_ops([Name|Names], Kind, P, L, R) :-
    remove_op(Kind, Name),
    (   P > 0
    ->  add_op(Kind, Name, P, L, R)
    ;   true
    ),
    add_ops(Names, Kind, P, L, R).

remove_op(prefix, Name) :-
    retractall(opstream_data:prefixop(Name, _, _)).
remove_op(infix, Name) :-
    retractall(opstream_data:infixop(Name, _, _, _)).
remove_op(postfix, Name) :-
    retractall(opstream_data:postfixop(Name, _, _)).

add_op(prefix, Name, P, _, R) :-
    assertz(opstream_data:prefixop(Name, P, R)).
add_op(infix, Name, P, L, R) :-
    assertz(opstream_data:infixop(Name, L, P, R)).
add_op(postfix, Name, P, L, _) :-
    assertz(opstream_data:postfixop(Name, L, P)).

% current_op(?Priority, ?Type, ?Name): the current operators: postfix,
% then prefix, then infix, each kind in stored order.
current_op(P, T, N) :-
    Goal = current_op(P, T, N),
    current_op_priority(P, Goal),
    current_op_type(T, Goal),
    current_op_name(N, Goal),
    current_op(Kind, N, P, LA, RA),
    adjusted_type(Kind, LA, RA, T).

current_op_priority(P, _) :-
    var(P),
    !.
current_op_priority(P, _) :-
    integer(P),
    P >= 1,
    P =< 1200,
    !.
current_op_priority(P, Goal) :-
    must_be_integer_between(P, 1, 1200, 1, Goal).

current_op_type(T, _) :-
    var(T),
    !.
current_op_type(T, _) :-
    atom(T),
    op_type(T, _, _, _),
    !.
current_op_type(T, Goal) :-
    must_be_one_of(T, [yf, xf, xfy, xfx, yfx, fx, fy], 2, Goal).

current_op_name(N, _) :-
    var(N),
    !.
current_op_name(N, _) :-
    atom(N),
    !.
current_op_name(N, Goal) :-
    check_atom_arg(N, 3, Goal).

% adjusted_type(+Kind, +LA, +RA, ?T): the first type of the kind with these
% adjustments; nothing when none has them or it is not T.
adjusted_type(Kind, LA, RA, T) :-
    table_kind(Kind, K),
    op_type(T0, K, LA, RA),
    !,
    T = T0.

table_kind(prefixop, prefix).
table_kind(infixop, infix).
table_kind(postfixop, postfix).

% current_op(?Kind, ?Name, ?Priority, ?LeftAdjust, ?RightAdjust): the
% stored facts with adjustments instead of argument priorities.
current_op(postfixop, N, P, LA, 0) :-
    opstream_data:postfixop(N, L, P),
    LA is P - L.
current_op(prefixop, N, P, 0, RA) :-
    opstream_data:prefixop(N, P, Arg),
    RA is P - Arg.
current_op(infixop, N, P, LA, RA) :-
    opstream_data:infixop(N, L, P, R),
    LA is P - L,
    RA is P - R.

% initial_op_fact(?Kind, ?Name, ?Priority, ?LeftAdjust, ?RightAdjust): the
% same over the static copy of the initial table.
initial_op_fact(prefixop, N, P, 0, RA) :-
    opstream_data:initial_prefixop(prefixop, N, P, Arg),
    RA is P - Arg.
initial_op_fact(infixop, N, P, LA, RA) :-
    opstream_data:initial_infixop(infixop, N, L, P, R),
    LA is P - L,
    RA is P - R.

% initial_op(?P, ?T, ?N): the initial table in the shape of current_op/3.
initial_op(P, T, N) :-
    initial_op_fact(Kind, N, P, LA, RA),
    adjusted_type(Kind, LA, RA, T).

% op_changed(?P, ?T, ?N): a current operator the initial table does not
% hold with exactly this priority, type and name.
op_changed(P, T, N) :-
    current_op(P, T, N),
    \+ initial_op(P, T, N).

% removed_initial_op(?P, ?T, ?N): an initial operator whose name is no
% longer an operator of any kind.
removed_initial_op(P, T, N) :-
    initial_op(P, T, N),
    \+ current_op(_, _, N).
