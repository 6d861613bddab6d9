% SEND + MORE = MONEY by generate and test with carries.
digit(D, [D|T], T).
digit(D, [H|T], [H|R]) :- digit(D, T, R).

solve([S, E, N, D, M, O, R, Y]) :-
    Ds = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9],
    digit(D, Ds, Ds1), digit(E, Ds1, Ds2),
    Y0 is D + E, Y is Y0 mod 10, C1 is Y0 // 10,
    digit(Y, Ds2, Ds3),
    digit(N, Ds3, Ds4), digit(R, Ds4, Ds5),
    E0 is N + R + C1, E0 mod 10 =:= E, C2 is E0 // 10,
    digit(O, Ds5, Ds6),
    N0 is E + O + C2, N0 mod 10 =:= N, C3 is N0 // 10,
    digit(S, Ds6, Ds7), S > 0, digit(M, Ds7, _), M > 0,
    O0 is S + M + C3, O0 mod 10 =:= O, M =:= O0 // 10.

bench(L) :- solve(L).
