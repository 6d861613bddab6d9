% Driver of bench/profiler_bench.sh, loaded after one program of
% bench/prolog/ (which defines bench/1): the number of runs that takes
% about 300 ms, and the best of three timings of a goal.

% runs(+N): bench/1 N times, each answer dropped.
runs(0) :-
    !.
runs(N) :-
    \+ \+ bench(_),
    N1 is N - 1,
    runs(N1).

% calibrate(-N): the runs that take at least 300 ms.
calibrate(N) :-
    calibrate(1, N).
calibrate(K, N) :-
    ms(runs(K), Ms),
    (   Ms >= 300
    ->  N = K
    ;   K2 is K * 2,
        calibrate(K2, N)
    ).

% ms(:Goal, -Ms): the processor time of one run of Goal.
ms(G, Ms) :-
    statistics(runtime, [T0|_]),
    \+ \+ call(G),
    statistics(runtime, [T1|_]),
    Ms is T1 - T0.

% best(:Goal, -Ms): the least of three timings.
best(G, Ms) :-
    ms(G, A),
    ms(G, B),
    ms(G, C),
    least(A, B, AB),
    least(AB, C, Ms).

least(A, B, A) :-
    A =< B,
    !.
least(_, B, B).
