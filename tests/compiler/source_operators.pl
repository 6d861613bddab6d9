% Stage 0 reads source files as the system reads them: with the system's
% operator table and the op/3 directives of the file itself, which end with
% the file. Each case writes its files into a scratch folder and reads them
% one after the other in one run, as the file compiler reads a source twice
% (the procedures it defines, then the clauses):
%   swipl -g "consult(load.pl)" -g source_operators_main -t halt -- SCRATCH
% A case is case(Name, Files, Expected): Files are the texts, read in order;
% Expected has one entry a file: the terms read, or syntax_error.

case(mod_binds_tighter_than_times,
     ["t(X) :- X is 3*17 mod 5.\n"],
     [[(t(X) :- X is 3*(17 mod 5))]]).
case(mod_does_not_chain,
     ["t(2^3 mod 3).\n", "t(7 mod 3 mod 2).\n"],
     [[t(mod(2^3, 3))], syntax_error]).
case(development_operators,
     ["t(a := b, let x).\n"],
     [[t(':='(a, b), let(x))]]).
case(operators_the_system_lacks,
     ["t(a \\= b).\n"],
     [syntax_error]).
case(operators_the_system_lacks_rem,
     ["t(7 rem 2).\n"],
     [syntax_error]).
case(bar_reads_as_disjunction,
     ["t :- ( a | b ), X = [c|d].\n"],
     [[(t :- (a ; b), X = [c|d])]]).
case(prefix_operator_as_head_in_parentheses,
     ["(check_advice) :- true.\n"],
     [[((check_advice) :- true)]]).
case(file_operator_applies_after_its_directive,
     [":- op(700, xfx, ===>).\nt(a ===> b).\n"],
     [[(:- op(700, xfx, ===>)), t(===>(a, b))]]).
case(file_operators_end_with_the_file,
     [":- op(700, xfx, ===>).\nt(a ===> b).\n", "t(a ===> b).\n"],
     [[(:- op(700, xfx, ===>)), t(===>(a, b))], syntax_error]).
case(operator_list_in_a_conjunction,
     [":- op(200, xfy, [^^, ~~]), op(900, fy, not).\nt(not a ^^ b ~~ c).\n"],
     [[(:- op(200, xfy, [^^, ~~]), op(900, fy, not)), t(not(^^(a, ~~(b, c))))]]).
case(file_removes_an_operator_for_itself,
     [":- op(0, xfx, mod).\nt(mod).\n", "t(3 mod 2).\n"],
     [[(:- op(0, xfx, mod)), t(mod)], [t(mod(3, 2))]]).
case(file_changes_a_priority,
     [":- op(400, yfx, mod).\nt(X) :- X is 3*17 mod 5.\n"],
     [[(:- op(400, yfx, mod)), (t(X) :- X is (3*17) mod 5)]]).
case(bad_operator_directive_is_passed_over,
     [":- op(1300, xfx, foo).\n:- op(700, xfx, [a, B]).\nt(foo).\n"],
     [[(:- op(1300, xfx, foo)), (:- op(700, xfx, [a, _])), t(foo)]]).

source_operators_main :-
    current_prolog_flag(argv, Argv),
    append(_, [Scratch], Argv),
    !,
    make_directory_path(Scratch),
    findall(Name, (case(Name, Files, Expected), \+ case_passes(Scratch, Files, Expected)), Failed),
    aggregate_all(count, case(_, _, _), N),
    length(Failed, F),
    format("~d source operator cases, ~d failed~n", [N, F]),
    forall(member(Name, Failed), format(user_error, "! failed: ~w~n", [Name])),
    (   F =:= 0
    ->  halt(0)
    ;   halt(1)
    ).

case_passes(Scratch, Files, Expected) :-
    length(Files, N),
    numlist(1, N, Numbers),
    maplist(read_case_file(Scratch), Numbers, Files, Outcomes),
    Outcomes =@= Expected.

read_case_file(Scratch, Number, Text, Outcome) :-
    format(atom(Path), "~w/file~d.pl", [Scratch, Number]),
    setup_call_cleanup(open(Path, write, S), format(S, "~s", [Text]), close(S)),
    catch(read_source_terms(Path, Outcome),
          error(syntax_error(_), _),
          Outcome = syntax_error).
