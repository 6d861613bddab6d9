% Golden tests of the clause compiler: every case(Name, Clause, Items) of
% the case file must compile to exactly Items (variables in the expected
% items stand for labels and bases); error(E) expects the error E, failed
% a failure. stub_case(Name, Goal, Items) does the same for a stub
% generator: Goal is called with the items as its last argument.
% limit_case(Name, Shape, Outcome) compiles a generated clause near a
% register limit: Outcome is compiled or the error. select_case(Name, Item,
% rows(K, Operands)) selects the register form of one item.
% helper_case(Name, Goal, Result) calls Goal with one more argument, which
% must come out as Result. Run by CTest:
%   swipl -g "consult(load.pl)" -g golden_main -t halt -- INSTRUCTIONS CASES
% With the extra argument --print the compiled items are printed instead.
% The case file is read with SWI-Prolog's operators (its items use `$` as
% a prefix operator), not as a source file of the system.

golden_main :-
    current_prolog_flag(argv, Argv),
    append(_, [Instructions, Cases|Options], Argv),
    !,
    load_instruction_facts(Instructions),
    read_fact_file(Cases, Terms),
    (   Options == ['--print']
    ->  forall(member(Case, Terms), print_case(Case)),
        halt(0)
    ;   findall(Term, (member(Term, Terms), \+ golden_case(Term)), Strays),
        forall(member(Stray, Strays), format(user_error, "! not a golden case: ~q~n", [Stray])),
        findall(Case, (member(Case, Terms), golden_case(Case), \+ case_passes(Case)), Failed0),
        append(Strays, Failed0, Failed),
        length(Terms, N),
        length(Failed, F),
        format("~d golden cases, ~d failed~n", [N, F]),
        (   F =:= 0
        ->  halt(0)
        ;   halt(1)
        )
    ).

golden_case(case(_, _, _)).
golden_case(stub_case(_, _, _)).
golden_case(limit_case(_, _, _)).
golden_case(select_case(_, _, _)).
golden_case(helper_case(_, _, _)).

outcome(case(_, Clause, _), Outcome) :-
    run_goal(compile(Clause, user), Outcome).
outcome(stub_case(_, Goal, _), Outcome) :-
    run_goal(Goal, Outcome).
outcome(helper_case(_, Goal, _), Outcome) :-
    run_goal(Goal, Outcome).
outcome(limit_case(_, Shape, _), Outcome) :-
    limit_clause(Shape, Clause),
    run_goal(compile(Clause, user), Outcome0),
    (   Outcome0 = error(_)
    ->  Outcome = Outcome0
    ;   Outcome0 == failed
    ->  Outcome = failed
    ;   Outcome = compiled
    ).

% select_case(Name, Item, rows(K, Operands)): register selection gives the
% row K rows before the item's general row, keeping Operands.
outcome(select_case(_, Item, _), Outcome) :-
    Item =.. ['$', Name0|Ops0],
    general_form(Name0, Ops0, Name, _),
    opcode(Name, General),
    (   catch(select_item(Item, op(V, Operands)), E, (Outcome = error(E), fail))
    ->  K is (General - V) // 2,
        Outcome = rows(K, Operands)
    ;   true
    ).

% limit_clause(+Shape, -Clause): perms(N) has N permanent variables (all
% live across the first call); temps(N) has N temporaries live at once;
% list(N) is a fact holding a list of N integers, laid out in place.
limit_clause(perms(N), (p :- Q, R)) :-
    length(Vs, N),
    Q =.. [q|Vs],
    R =.. [r|Vs].
limit_clause(temps(N), (p :- X = F, Y = G, q(X, Y))) :-
    length(Vs, N),
    F =.. [f|Vs],
    G =.. [g|Vs].
limit_clause(list(N), p(L)) :-
    numlist(1, N, L).

run_goal(Goal, Outcome) :-
    catch(( call(Goal, Items)
          ->  Outcome = Items
          ;   Outcome = failed
          ), E, Outcome = error(E)).

case_passes(Case) :-
    outcome(Case, Outcome),
    arg(2, Case, Input),
    arg(3, Case, Expected),
    (   Outcome =@= Expected
    ->  true
    ;   format(user_error, "! ~q~n  expected ~q~n  got      ~q~n", [Input, Expected, Outcome]),
        fail
    ).

print_case(Case) :-
    outcome(Case, Outcome),
    functor(Case, Kind, _),
    arg(1, Case, Name),
    arg(2, Case, Input),
    Printed =.. [Kind, Name, Input, Outcome],
    \+ \+ ( numbervars(Printed, 0, _),
            writeq(Printed),
            write('.'),
            nl ).
