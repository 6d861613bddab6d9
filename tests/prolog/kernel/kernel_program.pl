% Fixture of the kernel's goal tables: small procedures for the meta-call
% rows.

kernel_colour(red).
kernel_colour(green).

kernel_first(X) :-
    member_first(X, [1, 2, 3]),
    !.

member_first(X, [X|_]).
member_first(X, [_|Xs]) :-
    member_first(X, Xs).
