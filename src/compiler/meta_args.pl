% Meta-argument qualification: a goal that a clause of module M calls
% arrives at a meta predicate with each meta argument qualified M:Arg, so
% the called procedure runs it in its caller's module (a call/1 in a
% module's own code reaches that module's procedures). The argument stays
% as it is when it is already qualified, or when it is a variable that the
% clause's own head receives at a meta position: such a goal arrived
% qualified by the clause's caller. In module user only goal arguments are
% qualified: a meta predicate may hand its goal on to a helper of its own
% module. A goal that compiles to instructions (inline_goal/1) calls no
% procedure: it is left as it stands, without looking its procedure up;
% so is a goal whose name and arity no module declares a meta predicate
% (the declarations are asked first, with the module left open), so that a
% call's procedure is looked up once, for the call itself, unless it may be
% a meta predicate.
%
% Relies on resolve_called_predicate/4 and meta_template/4 (the system's
% meta-predicate declarations, answered by the compatibility layer at
% stage 0 and by the module tables in the running system).

% qualify_meta_calls(+Head, +Body, +M, -Body2): Body (normalised, its
% variables bound to '$var'(N)) with the meta arguments of its calls
% qualified.
qualify_meta_calls(Head, Body, M, Body2) :-
    functor(Head, N, A),
    (   meta_template(N, A, M, T)
    ->  transparent_variables(1, A, Head, T, Vars)
    ;   Vars = []
    ),
    qualify_goals(Body, M, Vars, Body2).

transparent_variables(I, A, _, _, []) :-
    I > A,
    !.
transparent_variables(I, A, Head, T, Vars) :-
    arg(I, Head, X),
    arg(I, T, Spec),
    I1 is I + 1,
    (   X = '$var'(_),
        meta_arg_spec(Spec)
    ->  Vars = [X|Rest]
    ;   Vars = Rest
    ),
    transparent_variables(I1, A, Head, T, Rest).

qualify_goals((A, B), M, Vars, (QA, QB)) :-
    !,
    qualify_goals(A, M, Vars, QA),
    qualify_goals(B, M, Vars, QB).
qualify_goals((A ; B), M, Vars, (QA ; QB)) :-
    !,
    qualify_goals(A, M, Vars, QA),
    qualify_goals(B, M, Vars, QB).
qualify_goals((C -> T), M, Vars, (QC -> QT)) :-
    !,
    qualify_goals(C, M, Vars, QC),
    qualify_goals(T, M, Vars, QT).
qualify_goals(on_exception(P, G, H), M, Vars, on_exception(P, QG, QH)) :-
    !,
    qualify_goals(G, M, Vars, QG),
    qualify_goals(H, M, Vars, QH).
qualify_goals(M1:G, _, Vars, M1:QG) :-
    atom(M1),
    !,
    qualify_goals(G, M1, Vars, QG).
qualify_goals(G, M, Vars, QG) :-
    callable(G),
    \+ G = '$var'(_),
    functor(G, N, A),
    A > 0,
    \+ inline_goal(G),
    meta_template(N, A, _, _),
    resolve_called_predicate(N, A, M, predicate(_, _, D)),
    meta_template(N, A, D, T),
    !,
    functor(QG, N, A),
    qualify_arguments(1, A, G, T, M, Vars, QG).
qualify_goals(G, _, _, G).

qualify_arguments(I, A, _, _, _, _, _) :-
    I > A,
    !.
qualify_arguments(I, A, G, T, M, Vars, QG) :-
    arg(I, G, X),
    arg(I, T, Spec),
    arg(I, QG, Y),
    (   meta_arg_spec(Spec),
        qualified_in(M, Spec),
        \+ X = _:_,
        \+ transparent_variable(X, Vars)
    ->  Y = M:X
    ;   Y = X
    ),
    I1 is I + 1,
    qualify_arguments(I1, A, G, T, M, Vars, QG).

% qualified_in(+M, +Spec): module user qualifies only the goal arguments
% (a goal may be handed on to a helper of the called module); a clause,
% file or procedure argument (:) is taken in user by default.
qualified_in(user, Spec) :-
    !,
    integer(Spec).
qualified_in(_, _).

% meta_arg_spec(+Spec): the argument specifier of a meta argument.
meta_arg_spec(:) :-
    !.
meta_arg_spec(N) :-
    integer(N),
    N >= 0.

transparent_variable(X, [Y|Ys]) :-
    (   X == Y
    ->  true
    ;   transparent_variable(X, Ys)
    ).
