% The atom churn benchmark: an image whose first top level makes and drops
% five million atoms (or as many as its first argument says) and prints,
% from statistics/2, the atoms in use at the start, at their peak (sampled
% every 1,000 atoms) and at the end, the atom collections run, the text
% bytes they freed, their time, the atoms made a second and the memory in
% use before and after. With the
% collector's margin the atoms in use stay within one margin of the start.

initialize_prolog.

first_top_level :-
    unix(argv(Args)),
    atoms_to_make(Args, N),
    churn_report(N),
    prolog_event(3, _).

break_top_level.

abort_top_level :-
    set_exitstatus(2),
    prolog_event(3, _).

abort_while_init :-
    set_exitstatus(1),
    prolog_event(3, _).

atoms_to_make([Arg|_], N) :-
    name(Arg, Cs),
    name(N, Cs),
    integer(N),
    N > 0,
    !.
atoms_to_make(_, 5000000).

churn_report(N) :-
    statistics(memory, [Memory0, _]),
    statistics(atoms, [Start, _, _]),
    statistics(atom_garbage_collection, [R0, F0, T0]),
    statistics(runtime, [Ms0, _]),
    churn_chunks(0, N, Start, Peak),
    statistics(runtime, [Ms1, _]),
    statistics(atoms, [End, _, _]),
    statistics(atom_garbage_collection, [R1, F1, T1]),
    statistics(memory, [Memory1, _]),
    Ms is Ms1 - Ms0,
    Runs is R1 - R0,
    Freed is F1 - F0,
    AgcMs is T1 - T0,
    (   Ms > 0
    ->  Rate is N // Ms * 1000 + N mod Ms * 1000 // Ms
    ;   Rate = '-'
    ),
    report_line('atoms made', N),
    report_line('milliseconds', Ms),
    report_line('atoms made a second', Rate),
    report_line('atoms in use at the start', Start),
    report_line('atoms in use at the peak', Peak),
    report_line('atoms in use at the end', End),
    report_line('atom collections', Runs),
    report_line('text bytes freed', Freed),
    report_line('collection milliseconds', AgcMs),
    report_line('memory in use at the start (bytes)', Memory0),
    report_line('memory in use at the end (bytes)', Memory1),
    flush_output(user_output).

report_line(Label, Value) :-
    write(Label),
    write(': '),
    write(Value),
    nl.

% churn_chunks(+I, +N, +Peak0, -Peak): makes atoms I to N - 1 in chunks of
% 1,000, noting the atoms in use after each chunk.
churn_chunks(I, N, Peak, Peak) :-
    I >= N,
    !.
churn_chunks(I, N, Peak0, Peak) :-
    J is min(I + 1000, N),
    churn(I, J),
    statistics(atoms, [InUse, _, _]),
    Peak1 is max(Peak0, InUse),
    churn_chunks(J, N, Peak1, Peak).

% churn(+I, +N): makes the atoms churn_I to churn_(N-1) from their codes and
% drops each at once (the negation undoes what the making bound).
churn(I, N) :-
    I >= N,
    !.
churn(I, N) :-
    \+ made_and_dropped(I),
    I1 is I + 1,
    churn(I1, N).

made_and_dropped(I) :-
    number_codes(I, Ds),
    name(_, [0'c, 0'h, 0'u, 0'r, 0'n, 0'_|Ds]),
    fail.
