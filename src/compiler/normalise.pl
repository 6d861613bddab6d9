% Body normalisation: the first step of compiling a clause body. Variable
% goals (a clause variable is '$var'(N) by now) become call/1, \+ becomes an if-then-else, otherwise and false get
% their plain forms, and a cut where none is allowed (in a condition, under
% \+, in the protected goal of on_exception/3) raises the context error.
% Relies on raise_exception/1.

% normalise_body(+Body, -Normal): Body with the rules above applied; cuts
% are allowed at its top.
normalise_body(Body, Normal) :-
    normalise(Body, yes, Normal).

normalise(G, _, call(G)) :-
    (   var(G)
    ->  true
    ;   G = '$var'(_)
    ),
    !.
normalise(!, Cut, !) :-
    !,
    cut_allowed(Cut).
normalise((A, B), Cut, (NA, NB)) :-
    !,
    normalise(A, Cut, NA),
    normalise(B, Cut, NB).
normalise((C -> T ; E), Cut, (NC -> NT ; NE)) :-
    !,
    normalise(C, no, NC),
    normalise(T, Cut, NT),
    normalise(E, Cut, NE).
normalise((A ; B), Cut, (NA ; NB)) :-
    !,
    normalise(A, Cut, NA),
    normalise(B, Cut, NB).
normalise((C -> T), Cut, (NC -> NT)) :-
    !,
    normalise(C, no, NC),
    normalise(T, Cut, NT).
normalise(\+ G, _, (NG -> fail ; true)) :-
    !,
    normalise(G, no, NG).
normalise(on_exception(P, G, H), Cut, on_exception(P, NG, NH)) :-
    !,
    normalise(G, no, NG),
    normalise(H, Cut, NH).
normalise(M:G, Cut, M:NG) :-
    !,
    normalise(G, Cut, NG).
normalise(_^G, _, NG) :-
    on_exception(context_error(_, _, _), normalise(G, no, NG), fail),
    !.
normalise(otherwise, _, true) :-
    !.
normalise(false, _, fail) :-
    !.
normalise(G, _, G).

cut_allowed(yes).
cut_allowed(no) :-
    raise_exception(context_error(0, if, cut)).
