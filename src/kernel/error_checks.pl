% error_checks.pl: the argument checkers of the kernel.
%
% Each checker succeeds silently when its argument is acceptable and
% otherwise raises the error term that names the caller's goal and the
% argument position: an unbound argument gives instantiation_error(Goal,
% ArgNo), a value of the wrong type type_error(Goal, ArgNo, Type, Arg), a
% value of the right type outside the allowed set domain_error(Goal, ArgNo,
% Domain, Arg, 0). The check_*_arg/3 family serves the diagnosers of the
% inline built-ins; check_nonvar_arg/3 fails on a bound argument, so that a
% built-in whose bound argument is merely unsuitable fails.
%
% Relies on raise_exception/1 (exceptions.pl) and, for must_be_vof_file/2,
% the file classification stub is_vof_file/2.

% must_be_integer(?Arg, +ArgNo, +Goal)
must_be_integer(Arg, _, _) :-
    integer(Arg),
    !.
must_be_integer(Arg, ArgNo, Goal) :-
    wrong_type(Arg, ArgNo, Goal, integer).

% must_be_number(?Arg, +ArgNo, +Goal)
must_be_number(Arg, _, _) :-
    number(Arg),
    !.
must_be_number(Arg, ArgNo, Goal) :-
    wrong_type(Arg, ArgNo, Goal, number).

% must_be_atom(?Arg, +ArgNo, +Goal)
must_be_atom(Arg, _, _) :-
    atom(Arg),
    !.
must_be_atom(Arg, ArgNo, Goal) :-
    wrong_type(Arg, ArgNo, Goal, atom).

% must_be_db_reference(?Arg, +ArgNo, +Goal)
must_be_db_reference(Arg, _, _) :-
    db_reference(Arg),
    !.
must_be_db_reference(Arg, ArgNo, Goal) :-
    wrong_type(Arg, ArgNo, Goal, db_reference).

% must_be_callable(?Arg, +ArgNo, +Goal)
must_be_callable(Arg, _, _) :-
    callable(Arg),
    !.
must_be_callable(Arg, ArgNo, Goal) :-
    wrong_type(Arg, ArgNo, Goal, callable).

% must_be_compound(?Arg, +ArgNo, +Goal): a compound term; the error names
% the type callable, as every other goal-argument check does.
must_be_compound(Arg, _, _) :-
    compound(Arg),
    !.
must_be_compound(Arg, ArgNo, Goal) :-
    wrong_type(Arg, ArgNo, Goal, callable).

% must_be_proper_list(?Arg, +ArgNo, +Goal): [] or a list cell chain ending
% in [] whose every element is bound. An unbound list, tail or element is an
% instantiation error; anything else a type error naming the whole list.
must_be_proper_list(Arg, ArgNo, Goal) :-
    proper_list_state(Arg, State),
    proper_list_verdict(State, Arg, ArgNo, Goal).

proper_list_state(L, unbound) :-
    var(L),
    !.
proper_list_state([], ok) :-
    !.
proper_list_state([X|Xs], State) :-
    !,
    (   var(X)
    ->  State = unbound
    ;   proper_list_state(Xs, State)
    ).
proper_list_state(_, not_list).

proper_list_verdict(ok, _, _, _).
proper_list_verdict(unbound, _, ArgNo, Goal) :-
    raise_exception(instantiation_error(Goal, ArgNo)).
proper_list_verdict(not_list, Arg, ArgNo, Goal) :-
    raise_exception(type_error(Goal, ArgNo, list, Arg)).

% must_be_file_spec(?Arg, +ArgNo, +Goal): an atom, or a compound of arity 1
% whose argument is again a file specification.
must_be_file_spec(Arg, ArgNo, Goal) :-
    file_spec_state(Arg, State),
    file_spec_verdict(State, Arg, ArgNo, Goal).

file_spec_state(S, unbound) :-
    var(S),
    !.
file_spec_state(S, ok) :-
    atom(S),
    !.
file_spec_state(S, State) :-
    compound(S),
    functor(S, _, 1),
    !,
    arg(1, S, Inner),
    file_spec_state(Inner, State).
file_spec_state(_, bad).

file_spec_verdict(ok, _, _, _).
file_spec_verdict(unbound, _, ArgNo, Goal) :-
    raise_exception(instantiation_error(Goal, ArgNo)).
file_spec_verdict(bad, Arg, ArgNo, Goal) :-
    raise_exception(domain_error(Goal, ArgNo, file_specification, Arg, 0)).

% must_be_file_specs(?Arg, +ArgNo, +Goal): a proper list of file
% specifications. An unbound list or tail is an instantiation error; a tail
% that is no list a type error naming the whole argument.
must_be_file_specs(Arg, ArgNo, Goal) :-
    file_specs(Arg, Arg, ArgNo, Goal).

file_specs(L, _, ArgNo, Goal) :-
    var(L),
    !,
    raise_exception(instantiation_error(Goal, ArgNo)).
file_specs([], _, _, _) :-
    !.
file_specs([S|Ss], Whole, ArgNo, Goal) :-
    !,
    must_be_file_spec(S, ArgNo, Goal),
    file_specs(Ss, Whole, ArgNo, Goal).
file_specs(_, Whole, ArgNo, Goal) :-
    raise_exception(type_error(Goal, ArgNo, list, Whole)).

% must_be_one_of(?Arg, +List, +ArgNo, +Goal), and its twin must_be_member/4:
% an atom that is a member of List.
must_be_one_of(Arg, List, ArgNo, Goal) :-
    must_be_atom(Arg, ArgNo, Goal),
    (   member_atom(Arg, List)
    ->  true
    ;   raise_exception(domain_error(Goal, ArgNo, one_of(List), Arg, 0))
    ).

must_be_member(Arg, List, ArgNo, Goal) :-
    must_be_one_of(Arg, List, ArgNo, Goal).

member_atom(X, [Y|Ys]) :-
    (   X == Y
    ->  true
    ;   member_atom(X, Ys)
    ).

% must_be_integer_between(?Arg, +Low, +High, +ArgNo, +Goal), and its twin
% must_be_in_range/5: an integer with Low =< Arg =< High.
must_be_integer_between(Arg, Low, High, ArgNo, Goal) :-
    must_be_integer(Arg, ArgNo, Goal),
    (   Arg >= Low,
        Arg =< High
    ->  true
    ;   raise_exception(domain_error(Goal, ArgNo, between(Low, High), Arg, 0))
    ).

must_be_in_range(Arg, Low, High, ArgNo, Goal) :-
    must_be_integer_between(Arg, Low, High, ArgNo, Goal).

% must_be_predicate_spec(?Spec, +M0, +ArgNo, +Goal, -M, -N, -A): Spec
% names one procedure as Name/Arity, behind any number of Module: prefixes
% (module M0 when none). Anything unbound is an instantiation error, a
% module or name that is not an atom and an arity that is not an integer
% type errors, an arity outside 0..255 the domain error between(0, 255),
% and any other form the domain error predicate_specification.
must_be_predicate_spec(Spec, M0, ArgNo, Goal, M, N, A) :-
    predicate_spec_state(Spec, M0, name_arity, State),
    predicate_spec_verdict(State, Spec, ArgNo, Goal),
    State = ok(M, N, A).

% must_be_predicate_family(?Spec, +M0, +ArgNo, +Goal, -M, -N, ?A): as
% must_be_predicate_spec/7, and a bare Name too, which leaves A unbound;
% any other form is then a type error: the name must be an atom.
must_be_predicate_family(Spec, M0, ArgNo, Goal, M, N, A) :-
    predicate_spec_state(Spec, M0, family, State),
    predicate_spec_verdict(State, Spec, ArgNo, Goal),
    State = ok(M, N, A).

% predicate_spec_state(?Spec, +M0, +Form, -State): the classification of
% one specification, without side effects: ok(M, N, A), unbound,
% wrong_type(Type, Culprit), arity_range(A) or not_spec. Form is
% name_arity or family (a bare name allowed).
predicate_spec_state(S, _, _, unbound) :-
    var(S),
    !.
predicate_spec_state(M:S, _, Form, State) :-
    !,
    (   var(M)
    ->  State = unbound
    ;   atom(M)
    ->  predicate_spec_state(S, M, Form, State)
    ;   State = wrong_type(atom, M)
    ).
predicate_spec_state(N/A, M, _, State) :-
    !,
    name_arity_state(N, A, M, State).
predicate_spec_state(N, M, family, State) :-
    !,
    (   atom(N)
    ->  State = ok(M, N, _)
    ;   State = wrong_type(atom, N)
    ).
predicate_spec_state(_, _, name_arity, not_spec).

name_arity_state(N, A, _, unbound) :-
    (   var(N)
    ;   var(A)
    ),
    !.
name_arity_state(N, _, _, wrong_type(atom, N)) :-
    \+ atom(N),
    !.
name_arity_state(_, A, _, wrong_type(integer, A)) :-
    \+ integer(A),
    !.
name_arity_state(_, A, _, arity_range(A)) :-
    (   A < 0
    ;   A > 255
    ),
    !.
name_arity_state(N, A, M, ok(M, N, A)).

% predicate_spec_verdict(+State, +Spec, +ArgNo, +Goal): the error of a
% specification that is not ok.
predicate_spec_verdict(ok(_, _, _), _, _, _).
predicate_spec_verdict(unbound, _, ArgNo, Goal) :-
    raise_exception(instantiation_error(Goal, ArgNo)).
predicate_spec_verdict(wrong_type(Type, Culprit), _, ArgNo, Goal) :-
    raise_exception(type_error(Goal, ArgNo, Type, Culprit)).
predicate_spec_verdict(arity_range(A), _, ArgNo, Goal) :-
    raise_exception(domain_error(Goal, ArgNo, between(0, 255), A, 0)).
predicate_spec_verdict(not_spec, Spec, ArgNo, Goal) :-
    raise_exception(domain_error(Goal, ArgNo, predicate_specification, Spec, 0)).

% must_be_vof_file(+File, +Goal): File is a VOF file of this version,
% plain or behind the prefix of a saved state (classification code 1 or 2
% of is_vof_file/2).
must_be_vof_file(File, _) :-
    atom(File),
    is_vof_file(File, Code),
    (   Code =:= 1
    ;   Code =:= 2
    ),
    !.
must_be_vof_file(File, Goal) :-
    raise_exception(domain_error(Goal, 1, vof_file, File, '')).

% The checkers of the inline built-ins' diagnosers.
check_integer_arg(Arg, ArgNo, Goal) :-
    must_be_integer(Arg, ArgNo, Goal).

check_number_arg(Arg, ArgNo, Goal) :-
    must_be_number(Arg, ArgNo, Goal).

check_atom_arg(Arg, ArgNo, Goal) :-
    must_be_atom(Arg, ArgNo, Goal).

check_atomic_arg(Arg, _, _) :-
    atomic(Arg),
    !.
check_atomic_arg(Arg, ArgNo, Goal) :-
    wrong_type(Arg, ArgNo, Goal, atomic).

% check_nonvar_arg(?Arg, +ArgNo, +Goal): an unbound Arg is an instantiation
% error; a bound one makes the check (and the built-in) fail.
check_nonvar_arg(Arg, ArgNo, Goal) :-
    var(Arg),
    raise_exception(instantiation_error(Goal, ArgNo)).

% wrong_type(?Arg, +ArgNo, +Goal, +Type): the error of an unacceptable Arg.
wrong_type(Arg, ArgNo, Goal, _) :-
    var(Arg),
    !,
    raise_exception(instantiation_error(Goal, ArgNo)).
wrong_type(Arg, ArgNo, Goal, Type) :-
    raise_exception(type_error(Goal, ArgNo, Type, Arg)).
