% append/3 for the test image while the kernel's callable form of the
% inline append is not in the system's list (the code store needs it).

append([], L, L).
append([X|Xs], L, [X|Ys]) :-
    append(Xs, L, Ys).
