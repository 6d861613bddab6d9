% C-entry stubs: one compiled clause that lets C call a Prolog predicate,
% converting C values into Prolog arguments and the results back. The
% items are built as in stubs.pl (instruction_of/4, flatten_items/2).
% Relies on resolve_called_predicate/4 (the compiler's module resolution)
% and print_message/2.

% c_entry_items(+Head, +Module, +Goal, -Items): the C-entry stub of
% Module:Head; an invalid declaration prints its error and fails.
c_entry_items(Head, Module, Goal, Items) :-
    (   c_entry_error(Head, Goal, Error)
    ->  print_message(error, Error),
        fail
    ;   true
    ),
    functor(Head, Name, Arity),
    Head =.. [_|Args],
    count_outputs(Args, 0, K),
    choice_item(K, Choice),
    (   K =:= 0
    ->  Heap0 = 0
    ;   Heap0 is K + 1
    ),
    c_entry_arguments(Args, 1, 1, Heap0, ArgItems),
    Size is K + 6,
    mark_item(Arity, Size, Mark),
    resolve_called_predicate(Name, Arity, Module, Predicate),
    entry_call_item(Arity, Predicate, Size, Call),
    c_entry_outputs(Args, 1, Outputs),
    flatten_items(('$'(fail), Choice, ArgItems, Mark, Call, Outputs, '$'(c_entry_exit),
                   '$'(clause_end, relative(0, _))), Items).

c_entry_error(Head, Goal, instantiation_error(Goal, 1)) :-
    var(Head),
    !.
c_entry_error(Head, Goal, type_error(Goal, 1, callable, Head)) :-
    \+ callable(Head),
    !.
c_entry_error(Head, Goal, Error) :-
    Head =.. [_|Args],
    member(Arg, Args),
    argument_error(Arg, Goal, Error),
    !.

argument_error(Arg, Goal, instantiation_error(Goal, 1)) :-
    var(Arg),
    !.
argument_error(Arg, Goal, Error) :-
    direction(Arg, T),
    !,
    type_error_of(T, Goal, Error).
argument_error(Arg, Goal, domain_error(Goal, 1, interface_argument_specification, Arg, 0)).

direction(+T, T).
direction(-T, T).

type_error_of(T, Goal, instantiation_error(Goal, 1)) :-
    var(T),
    !.
type_error_of(T, Goal, type_error(Goal, 1, callable, T)) :-
    \+ atom(T),
    \+ compound(T),
    !.
type_error_of(T, Goal, domain_error(Goal, 1, 'interface argument specification', T, '')) :-
    \+ c_entry_type(T, _, _).

% c_entry_type(+Declared, -InputType, -OutputType)
c_entry_type(integer, integer, integer).
c_entry_type(atom, atom, atom).
c_entry_type(string, string, string).
c_entry_type(float, double, single).
c_entry_type(single, single, single).
c_entry_type(double, double, double).
c_entry_type(term, term, term).
c_entry_type(address, address, address).
c_entry_type(address(_), address, address).

count_outputs([], K, K).
count_outputs([-_|As], K0, K) :-
    !,
    K1 is K0 + 1,
    count_outputs(As, K1, K).
count_outputs([_|As], K0, K) :-
    count_outputs(As, K0, K).

choice_item(0, '$'(c_entry_choice_0)) :-
    !.
choice_item(K, '$'(c_entry_choice, functor([]/K))).

% c_entry_arguments(+Args, +I, +J, +Heap, -Items): inputs with a
% check_heap before the one that would pass 255 heap words.
c_entry_arguments([], _, _, _, '*').
c_entry_arguments([+T0|As], I, J, H0, (Check, '$'(Name, temp(I)), Rest)) :-
    c_entry_type(T0, T, _),
    instruction_of(c_entry_get_, T, '_xn', Name),
    heap_need(T, Need),
    H1 is H0 + Need,
    (   H1 > 255
    ->  Check = '$'(check_heap),
        H = Need
    ;   Check = '*',
        H = H1
    ),
    I1 is I + 1,
    c_entry_arguments(As, I1, J, H, Rest).
c_entry_arguments([-_|As], I, J, H, ('$'(c_entry_output_variable_xn_cn, temp(I), carg(J)), Rest)) :-
    I1 is I + 1,
    J1 is J + 1,
    c_entry_arguments(As, I1, J1, H, Rest).

heap_need(integer, 2) :-
    !.
heap_need(address, 2) :-
    !.
heap_need(single, 3) :-
    !.
heap_need(double, 3) :-
    !.
heap_need(_, 0).

mark_item(N, Size, '$'(Name, offset(Size))) :-
    N =< 4,
    !,
    name_concat(c_entry_mark_, N, Name).
mark_item(N, Size, '$'(c_entry_mark, offset(Size), ns(Ns))) :-
    Ns is 512 - N.

entry_call_item(N, Predicate, Size, '$'(Name, Predicate, offset(Size))) :-
    N =< 4,
    !,
    name_concat(c_entry_call_, N, Name).
entry_call_item(_, Predicate, Size, '$'(c_entry_call, Predicate, offset(Size))).

c_entry_outputs([], _, '*').
c_entry_outputs([-T0|As], J, ('$'(Name, carg(J)), Rest)) :-
    !,
    c_entry_type(T0, _, T),
    (   J =:= 1
    ->  instruction_of(c_entry_put_first_, T, '_cn', Name)
    ;   instruction_of(c_entry_put_, T, '_cn', Name)
    ),
    J1 is J + 1,
    c_entry_outputs(As, J1, Rest).
c_entry_outputs([_|As], J, Rest) :-
    c_entry_outputs(As, J, Rest).
