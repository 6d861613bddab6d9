% Test tooling (run on SWI-Prolog): the compiler's two layers resolve calls
% alike, so the stage-0 image and the self-rebuild's agree: the procedures
% each layer sends to debugger and to system (debugger_procedure/2 and
% system_procedure/2) are the same in both files.
%   swipl same_resolution.pl -- HOST_LAYER SYSTEM_LAYER
% Prints each fact one layer has and the other lacks; status 1 if any.

:- initialization(main, main).

main :-
    current_prolog_flag(argv, [Host, System]),
    facts(Host, HostFacts),
    facts(System, SystemFacts),
    subtract(HostFacts, SystemFacts, OnlyHost),
    subtract(SystemFacts, HostFacts, OnlySystem),
    forall(member(F, OnlyHost), format(user_error, "only in ~w: ~q~n", [Host, F])),
    forall(member(F, OnlySystem), format(user_error, "only in ~w: ~q~n", [System, F])),
    (   OnlyHost == [], OnlySystem == []
    ->  halt(0)
    ;   halt(1)
    ).

facts(File, Facts) :-
    setup_call_cleanup(open(File, read, S), read_all(S, Terms), close(S)),
    findall(T, ( member(T, Terms), resolution_fact(T) ), Facts0),
    sort(Facts0, Facts).

resolution_fact(debugger_procedure(_, _)).
resolution_fact(system_procedure(_, _)).

read_all(S, Terms) :-
    read_term(S, T, []),
    (   T == end_of_file
    ->  Terms = []
    ;   Terms = [T|Rest],
        read_all(S, Rest)
    ).
