% main/1 uses helper/1, which another file defines.
main(Status) :-
    helper(A),
    A > 10,
    Status is A + 2.
