% term_builtins.pl: univ, the list predicates and subsumes_chk/2.
%
% Relies on raise_exception/1, check_integer_arg/3, proper_length/3
% (sorting.pl), raise_cyclic_term/2 (clause_store.pl), and the stubs
% heap_gc_now/0, add_trail_hook/2, list_shape/3, term_has_cycle/2,
% univ_list/2, univ_term/3 and fresh_list/3.

% T =.. L: univ. The engine takes a bound T apart and builds T from a
% proper list of an atom and its arguments (univ_list/2, univ_term/3, one
% service call each); any other list goes through univ_compose/3, which
% builds what it can, and univ_error/2, which finds the error.
T =.. L :-
    nonvar(T),
    !,
    univ_list(T, L0),
    (   L = L0
    ->  true
    ;   univ_error_bound(T, L)
    ).
T =.. L :-
    nonvar(L),
    univ_term(L, T0, 0),
    !,
    T = T0.
T =.. L :-
    nonvar(L),
    L = [F|Args],
    univ_compose(F, Args, T),
    !.
T =.. L :-
    univ_error(T, L).

univ_args(N, N, _, []) :-
    !.
univ_args(I, N, T, [A|As]) :-
    J is I + 1,
    arg(J, T, A),
    univ_args(J, N, T, As).

% univ_compose(+F, +Args, -T): fails when the list cannot build a term
% (the error is then found by univ_error/2); a number with arguments, or
% a list the length of which is not known, simply fails.
univ_compose(F, Args, T) :-
    number(F),
    !,
    Args == [],
    T = F.
univ_compose(F, Args, T) :-
    atom(F),
    proper_length(Args, 0, N),
    (   N < 256
    ->  functor(T, F, N),
        univ_args(0, N, T, Args)
    ;   raise_exception(representation_error(T =.. [F|Args], 2, length>256))
    ).

% univ_error_bound(+T, +L): T bound and L not its decomposition; fails
% when L is a list of the wrong shape that unification simply refused.
univ_error_bound(T, L) :-
    (   nonvar(L),
        L = [_|_]
    ->  fail
    ;   var(L)
    ->  fail
    ;   raise_exception(range_error(T =.. L, 2, list, L))
    ).

univ_error(T, L) :-
    Goal = (T =.. L),
    (   var(L)
    ->  raise_exception(instantiation_error(Goal, 2))
    ;   list_shape(L, _, 3)
    ->  raise_cyclic_term(Goal, 2)
    ;   atomic(L)
    ->  raise_exception(type_error(Goal, 2, list, L))
    ;   L = [F|Args]
    ->  (   var(F)
        ->  raise_exception(instantiation_error(Goal, 2))
        ;   compound(F)
        ->  raise_exception(domain_error(Goal, 2, atomic, F, 0))
        ;   number(F)
        ->  fail
        ;   partial_list(Args)
        ->  raise_exception(instantiation_error(Goal, 2))
        ;   raise_exception(domain_error(Goal, 2, list, L, 0))
        )
    ;   raise_exception(domain_error(Goal, 2, list, L, 0))
    ).

% partial_list(+L): L ends in an unbound tail.
partial_list(L) :-
    list_shape(L, _, 1).

% length(?L, ?N)
% A list of a given length is made by the engine (fresh_list/3); a proper
% list is counted by the engine (list_shape/3, which also finds a
% cyclic list: a representation error). A partial list whose unbound tail
% is N itself has no length: closing the tail makes N a list, so counting
% would try ever longer lists; it fails. An improper list has no length.
length(L, N) :-
    var(N),
    !,
    list_shape(L, Count, Shape),
    length_of_shape(Shape, Count, L, N).
length(L, N) :-
    integer(N),
    !,
    N >= 0,
    list_shape(L, Count, Shape),
    length_given(Shape, Count, L, N).
length(L, N) :-
    check_integer_arg(N, 2, length(L, N)).

% length_of_shape(+Shape, +Count, ?L, -N): length/2 by list_shape/3's
% answer: 0 proper, 1 partial, 2 improper, 3 cyclic.
length_of_shape(0, Count, _, Count).
length_of_shape(1, _, L, N) :-
    \+ tail_is(L, N),
    length(L, 0, N).
length_of_shape(3, _, L, N) :-
    raise_cyclic_term(length(L, N), 1).

% length_given(+Shape, +Count, ?L, +N): length/2 with N given: a proper
% list is compared by its count, a partial one is closed by unifying it
% with a list of N fresh variables; an improper or cyclic list has no
% length.
length_given(0, Count, _, N) :-
    Count =:= N.
length_given(1, _, L, N) :-
    fresh_list(N, L0, 0),
    L = L0.

% tail_is(?L, +V): the tail of the partial list L is the variable V.
tail_is(L, V) :-
    var(L),
    !,
    L == V.
tail_is([_|T], V) :-
    tail_is(T, V).

% length(?L, +N0, ?N): N is N0 plus the length of L; a partial list is
% closed with its shortest completion first.
length([], N, N).
length([_|T], N0, N) :-
    N1 is N0 + 1,
    length(T, N1, N).

% is_list(?L): L is a proper list (a cyclic list is not one).
is_list(L) :-
    list_shape(L, _, 0).

% member(?X, ?L)
member(X, [X|_]).
member(X, [_|T]) :-
    member(X, T).

% reverse(+L, ?R): a cyclic L has no reverse.
reverse(L, R) :-
    (   list_shape(L, _, 3)
    ->  raise_cyclic_term(reverse(L, R), 1)
    ;   reverse(L, [], R)
    ).

reverse([], R, R).
reverse([X|Xs], Acc, R) :-
    reverse(Xs, [X|Acc], R).

% 'C'(?S0, ?X, ?S): the terminal step of grammar rules.
'C'([X|S], X, S).

% slow_append(?A, ?B, ?C): the general code of append/3.
slow_append([], L, L).
slow_append([X|Xs], L, [X|Ys]) :-
    slow_append(Xs, L, Ys).

% subsumes_chk(+General, +Specific): General can be made equal to
% Specific by binding only General's variables: after the unification
% Specific's variables are still distinct unbound variables. The bindings
% are undone in every case. (No marker is bound into Specific, so the heap
% collector may run at any point, and nothing has to be switched back on
% when an abort cuts the test short.) A cyclic Specific is refused.
subsumes_chk(General, Specific) :-
    (   compound(Specific),
        term_has_cycle(Specific, 1)
    ->  raise_cyclic_term(subsumes_chk(General, Specific), 2)
    ;   \+ \+ subsumes_test(General, Specific)
    ).

subsumes_test(General, Specific) :-
    term_variable_list(Specific, [], Vars),
    General = Specific,
    distinct_variables(Vars, []).

% distinct_variables(+Vars, +Seen): every element is an unbound variable
% not identical to another.
distinct_variables([], _).
distinct_variables([V|Vs], Seen) :-
    var(V),
    \+ occurs_in_list(V, Seen),
    distinct_variables(Vs, [V|Seen]).

% occurs_in_list(+V, +L): V is identical to an element of L.
occurs_in_list(V, [X|Xs]) :-
    (   V == X
    ->  true
    ;   occurs_in_list(V, Xs)
    ).

% term_variable_list(+T, +Vs0, -Vs): the variables of T that are not in
% Vs0, prepended to Vs0, each once.
term_variable_list(T, Vs0, Vs) :-
    var(T),
    !,
    (   occurs_in_list(T, Vs0)
    ->  Vs = Vs0
    ;   Vs = [T|Vs0]
    ).
term_variable_list(T, Vs0, Vs) :-
    compound(T),
    !,
    functor(T, _, N),
    term_variable_args(1, N, T, Vs0, Vs).
term_variable_list(_, Vs, Vs).

term_variable_args(I, N, _, Vs, Vs) :-
    I > N,
    !.
term_variable_args(I, N, T, Vs0, Vs) :-
    arg(I, T, A),
    term_variable_list(A, Vs0, Vs1),
    J is I + 1,
    term_variable_args(J, N, T, Vs1, Vs).

% repeat: succeeds again on every backtrack.
repeat.
repeat :-
    repeat.

% garbage_collect: runs the heap collector now.
garbage_collect :-
    heap_gc_now.

% '$Vantrel: choice_point'(-B): B is the newest choice point of the
% caller as an integer.
'$Vantrel: choice_point'(B) :-
    '$Vantrel: choice'(B0),
    B = B0.

% '$Vantrel: trail'(+Function, +Argument): a clean-up callback that runs
% when backtracking passes this point or on abort.
'$Vantrel: trail'(Function, Argument) :-
    add_trail_hook(Function, Argument).
'$Vantrel: trail'(_, _) :-
    fail.
