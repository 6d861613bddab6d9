% Fixture of the first-argument index table: procedures of the linked
% image whose clauses select by their first argument, with runs of keyed
% clauses, clauses that match any first argument between them, lists,
% structures and boxed numbers.

colour(red, 1).
colour(green, 2).
colour(blue, 3).
colour(green, 4).

% Keyed clauses, a clause for any first argument, keyed clauses again.
shape(f(1), f_one).
shape([_|_], list).
shape(3, three).
shape(_, any).
shape(3, three_again).
shape([], nil).
shape(2.5, float).
shape(123456789012, large).
shape(g(_, _), g).

% A clause for any first argument first, then keyed clauses.
after_any(_, any).
after_any(a, a).
after_any(b, b).

size([], 0).
size([_|T], N) :-
    size(T, N0),
    N is N0 + 1.

% choice_left(+Goal, -Left): Goal's first answer, and whether the call
% left a choice point behind it (yes or no).
choice_left(Goal, Left) :-
    '$Vantrel: choice'(Before),
    call(Goal),
    '$Vantrel: choice'(After),
    (   After =:= Before
    ->  Left = no
    ;   Left = yes
    ).
