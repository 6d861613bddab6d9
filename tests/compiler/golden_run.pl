% Golden tests of the clause compiler: every case(Name, Clause, Items) of
% the case file must compile to exactly Items (variables in the expected
% items stand for labels and bases); error(E) expects the error E, failed
% a failure. Run by CTest:
%   swipl -g "consult(load.pl)" -g golden_main -t halt -- INSTRUCTIONS CASES
% With the extra argument --print the compiled items are printed instead.

golden_main :-
    current_prolog_flag(argv, Argv),
    append(_, [Instructions, Cases|Options], Argv),
    !,
    load_instruction_facts(Instructions),
    read_source_terms(Cases, Terms),
    (   Options == ['--print']
    ->  forall(member(case(Name, Clause, _), Terms), print_case(Name, Clause)),
        halt(0)
    ;   findall(Name, (member(case(Name, Clause, Expected), Terms),
                       \+ case_passes(Clause, Expected)), Failed),
        length(Terms, N),
        length(Failed, F),
        format("~d golden cases, ~d failed~n", [N, F]),
        (   F =:= 0
        ->  halt(0)
        ;   halt(1)
        )
    ).

outcome(Clause, Outcome) :-
    catch(( compile(Clause, user, Items)
          ->  Outcome = Items
          ;   Outcome = failed
          ), E, Outcome = error(E)).

case_passes(Clause, Expected) :-
    outcome(Clause, Outcome),
    (   Outcome =@= Expected
    ->  true
    ;   format(user_error, "! ~q~n  expected ~q~n  got      ~q~n", [Clause, Expected, Outcome]),
        fail
    ).

print_case(Name, Clause) :-
    outcome(Clause, Outcome),
    \+ \+ ( numbervars(Clause-Outcome, 0, _),
            format("case(~q,~n     ~q,~n     ~q).~n", [Name, Clause, Outcome]) ).
