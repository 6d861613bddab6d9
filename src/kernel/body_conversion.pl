% body_conversion.pl: the stored form of a goal body.
%
% A body is converted once, when a dynamic clause is asserted or when
% call/1 meets a compound goal, into a term in which every simple goal is
% bound to its procedure: '$Vantrel: bound'(High, Low, G) holds the high
% and low 16 bits of the pred_ref and the goal with its meta arguments
% expanded. Control constructs keep their shape with converted parts; an
% unbound goal G becomes call(G).
%
% Errors are raised in short internal forms that each public entry
% rewrites with its own goal: type_error(callable, G) for a goal that is not
% callable, context_error(if, cut) for a cut where it cannot cut (in a
% condition, under \+, in the protected goal of on_exception/3).
%
% Relies on module_lookup.pl, find_or_create_procedure/4 and
% raise_exception/1.

% convert_body(?Body, +M, -Stored)
convert_body(G, M, Stored) :-
    convert(G, M, body, Stored).

% convert_condition(?Body, +M, -Stored): the same, a cut refused.
convert_condition(G, M, Stored) :-
    convert(G, M, condition, Stored).

% convert(?G, +M, +Place, -Stored)
convert(G, _, _, call(G)) :-
    var(G),
    !.
convert(!, _, condition, _) :-
    !,
    raise_exception(context_error(if, cut)).
convert(G, _, _, G) :-
    plain_control(G),
    !.
convert(X^G, M, Place, X^S) :-
    !,
    convert(G, M, Place, S).
convert((A, B), M, Place, (SA, SB)) :-
    !,
    convert(A, M, Place, SA),
    convert(B, M, Place, SB).
convert((C -> T), M, Place, (SC -> ST)) :-
    !,
    convert(C, M, condition, SC),
    convert(T, M, Place, ST).
convert((A ; B), M, Place, (SA ; SB)) :-
    !,
    convert(A, M, Place, SA),
    convert(B, M, Place, SB).
convert(\+ G, M, _, \+ S) :-
    !,
    convert(G, M, condition, S).
convert(on_exception(P, G, H), M, Place, on_exception(P, SG, SH)) :-
    !,
    convert(G, M, condition, SG),
    convert(H, M, Place, SH).
convert(call(G), M, _, Stored) :-
    !,
    stored_call(G, M, Stored).
convert(M1:G, _, Place, Stored) :-
    atom(M1),
    !,
    convert(G, M1, Place, Stored).
convert(M1:G, _, _, call(M1:G)) :-
    !.
convert('$Vantrel: bound'(H, L, G), _, _, '$Vantrel: bound'(H, L, G)) :-
    !.
convert('$goal'(P, G), _, _, '$goal'(P, G)) :-
    !.
convert(G, M, _, '$Vantrel: bound'(High, Low, G2)) :-
    callable(G),
    !,
    bound_goal(G, M, PredRef, G2),
    High is PredRef >> 16,
    Low is PredRef /\ 65535.
convert(G, _, _, _) :-
    raise_exception(type_error(callable, G)).

% The control atoms that are stored as they stand (a cut in a body too).
plain_control(true).
plain_control(otherwise).
plain_control(false).
plain_control(fail).
plain_control(!).

% stored_call(?G, +M, -Stored): call(G) keeps G as it is when it needs no
% module in M, else it is qualified.
stored_call(G, user, call(G)) :-
    !.
stored_call(G, _, call(G)) :-
    nonvar(G),
    G = _:_,
    !.
stored_call(G, M, call(M:G)).

% bound_goal(+G, +M, -PredRef, -G2): the procedure that a call of G in
% module M reaches, found or created in its defining module, and G with its
% meta arguments expanded for that module.
bound_goal(G, M, PredRef, G2) :-
    functor(G, N, A),
    body_defining_module(N, A, M, D),
    find_or_create_procedure(N, A, D, PredRef),
    expand_meta_args(G, D, M, [], G2).

% body_defining_module(+N, +A, +M, -D): in user a built-in of any module
% resolves to that module; elsewhere the import chain decides.
body_defining_module(N, A, user, D) :-
    modsys_data:has_module_property(N, A, D, built_in),
    !.
body_defining_module(N, A, M, D) :-
    resolve_import(N, A, M, D).

% clause_body(+Stored, +M, -Body): a stored body converted back into the
% body module M would write: a procedure-bound goal gives its goal, which
% is qualified with the procedure's module when M would reach another
% procedure by that name. Control constructs keep their shape; call(G) and
% the control atoms stay as they are.
clause_body(S, _, S) :-
    var(S),
    !.
clause_body(X^S, M, X^B) :-
    !,
    clause_body(S, M, B).
clause_body((SA, SB), M, (A, B)) :-
    !,
    clause_body(SA, M, A),
    clause_body(SB, M, B).
clause_body((SC -> ST), M, (C -> T)) :-
    !,
    clause_body(SC, M, C),
    clause_body(ST, M, T).
clause_body((SA ; SB), M, (A ; B)) :-
    !,
    clause_body(SA, M, A),
    clause_body(SB, M, B).
clause_body(\+ S, M, \+ B) :-
    !,
    clause_body(S, M, B).
clause_body(on_exception(P, SG, SH), M, on_exception(P, G, H)) :-
    !,
    clause_body(SG, M, G),
    clause_body(SH, M, H).
clause_body('$Vantrel: bound'(High, Low, G), M, B) :-
    !,
    PredRef is High << 16 \/ Low,
    bound_body(PredRef, G, M, B).
clause_body('$goal'(PredRef, G), M, B) :-
    !,
    bound_body(PredRef, G, M, B).
clause_body(S, _, S).

bound_body(PredRef, G, M, B) :-
    procedure_name_arity_module(PredRef, N, A, D),
    (   body_defining_module(N, A, M, D1),
        D1 == D
    ->  B = G
    ;   B = D:G
    ).
