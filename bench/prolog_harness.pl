% Timing harness for the Prolog benchmark programs on SWI-Prolog: runs
% bench/1 of a program repeatedly for about a second and prints the
% answer and the milliseconds per run.
%   swipl -g "consult(prolog_harness.pl)" -g "time_program('prolog/nrev.pl')" -t halt

time_program(File) :-
    load_files(File, [silent(true)]),
    bench(Answer),
    statistics(cputime, T0),
    runs(T0, 0, N, T),
    Ms is (T - T0) * 1000 / N,
    format("~w ~4f~n", [N, Ms]),
    (   Answer = [_|_], length(Answer, Len), Len > 10
    ->  format("answer: a list of ~d elements~n", [Len])
    ;   format("answer: ~q~n", [Answer])
    ).

runs(T0, N0, N, T) :-
    bench(_),
    N1 is N0 + 1,
    statistics(cputime, T1),
    (   T1 - T0 >= 1.0
    ->  N = N1,
        T = T1
    ;   runs(T0, N1, N, T)
    ).
