% diagnose.pl: the two procedures through which machine code reports its
% errors, diagnose_builtin/4 for the inline built-ins and diagnose_foreign/4
% for foreign stubs and the engine's C code. Each turns the report into an
% error term and raises it.
%
% An inline built-in that fails on an operand hands over a description of
% what it was doing: a tree of report nodes, each a '$anon' structure. A
% node with one argument marks the culprit; '$anon'(T, Op) is the unary
% operation Op, '$anon'(T1, T2, Op) the binary one, '$anon'(Op, [], [], [])
% a character input. The description is turned back into the goal, the
% argument position of the culprit in it, and the culprit.
%
% Relies on error_checks.pl, exceptions.pl, eval_is/2,
% procedure_name_arity_module/4, deliver_errors/3, map_an_errno/2,
% forget_dec10_stream/1, current_output/1, the choice-point accessors of
% the hook frame and debugger:builtin_trap/1.

% diagnose_builtin(+Description, +X, +Y, +Code): one clause, so that the
% newest choice point on entry is still the hook frame that a report of
% code 10 or 11 pushed.
diagnose_builtin(A, B, C, Code) :-
    '$Vantrel: choice'(Frame),
    diagnosed_builtin(Code, A, B, C, Frame).

diagnosed_builtin(Code, A, B, C, Frame) :-
    builtin_error(Code, A, B, C, Frame),
    !.
diagnosed_builtin(2, A, B, C, _) :-
    !,
    check_nonvar_arg(B, 2, arg(A, B, C)).
diagnosed_builtin(Code, A, B, C, _) :-
    raise_exception(system_error(diagnose_builtin(A, B, C, Code))).

% builtin_error(+Code, +A, +B, +C, +Frame): raises the error of Code, or succeeds
% when the report needs no error (a debugger trap or a resumed operand).
% Fails for a report it cannot map.
builtin_error(1, A, B, C, _) :-
    check_integer_arg(A, 1, arg(A, B, C)),
    fail.
builtin_error(3, A, B, C, _) :-
    check_atomic_arg(B, 2, functor(A, B, C)),
    fail.
builtin_error(4, A, B, C, _) :-
    check_integer_arg(C, 3, functor(A, B, C)),
    fail.
builtin_error(5, A, B, C, _) :-
    raise_exception(representation_error(functor(A, B, C), 3, C>255)).
builtin_error(6, D, _, _, _) :-
    described_error(D, Goal, ArgNo, Culprit),
    check_number_arg(Culprit, ArgNo, Goal),
    fail.
builtin_error(7, D, _, _, _) :-
    described_error(D, Goal, ArgNo, Culprit),
    check_integer_arg(Culprit, ArgNo, Goal),
    fail.
builtin_error(8, D, _, _, _) :-
    described_error(D, Goal, ArgNo, Culprit0),
    zero_divisor(Culprit0, Culprit),
    raise_exception(domain_error(Goal, ArgNo, 'non-zero number', Culprit, 0)).
builtin_error(9, D, _, _, _) :-
    described_error(D, Goal, ArgNo, _),
    raise_exception(representation_error(Goal, ArgNo, 'integer overflow')).
builtin_error(10, D, _, _, Frame) :-
    described_error(D, Goal0, _, _),
    trapped_goal(Goal0, Goal),
    '$Vantrel: !'(Frame),
    debugger:builtin_trap(Goal).
builtin_error(11, D, _, _, Frame) :-
    resume_with_values(D, Frame).
builtin_error(12, D, _, _, _) :-
    described_error(D, Goal, ArgNo, Culprit),
    check_atom_arg(Culprit, ArgNo, Goal),
    fail.
builtin_error(13, D, _, _, _) :-
    described_error(D, Goal, _, _),
    raise_exception(range_error(Goal, 2, atom, 0)).
builtin_error(101, S, Char, E, _) :-
    current_output(Out),
    os_error(put(Char), S, Out, E).
builtin_error(102, S, _, E, _) :-
    raise_exception(existence_error(get0(S), 0, character, 0, errno(E))).
builtin_error(103, S, _, E, _) :-
    raise_exception(existence_error(peek_char(S), 0, character, 0, errno(E))).
builtin_error(104, S, _, E, _) :-
    raise_exception(existence_error(skip_line(S), 0, 0, 0, errno(E))).
builtin_error(105, _, _, E, _) :-
    raise_exception(existence_error(at_end_of_line, 0, 0, 0, errno(E))).
builtin_error(106, _, _, E, _) :-
    raise_exception(existence_error(at_end_of_file, 0, 0, 0, errno(E))).
builtin_error(107, _, _, E, _) :-
    current_output(Out),
    raise_exception(permission_error(nl, write, stream, Out, errno(E))).

% zero_divisor(+Marked, -Culprit): the division that took the exit is the
% marked term; the error names its divisor.
zero_divisor(T, D) :-
    compound(T),
    functor(T, Op, 2),
    division_operation(Op),
    !,
    arg(2, T, D).
zero_divisor(T, T).

division_operation(/).
division_operation(//).
division_operation(mod).

% os_error(+Goal, +Stream, +Out, +Errno): the output error of put/1 on the
% current output stream Out; another goal gets the error of the class of its
% operating-system error number.
os_error(put(C), _, Out, E) :-
    !,
    raise_exception(permission_error(put(C), write, stream, Out, errno(E))).
os_error(Goal, _, _, E) :-
    map_an_errno(E, Class),
    errno_error(Class, Goal, E, Error),
    raise_exception(Error).

errno_error(20, G, E, existence_error(G, 0, 0, 0, errno(E))).
errno_error(21, G, E, permission_error(G, 0, 0, 0, errno(E))).
errno_error(25, G, E, resource_error(G, 0, errno(E))).
errno_error(26, _, E, system_error(errno(E))).

% trapped_goal(+Goal0, -Goal): a character input shows as its own goal.
trapped_goal(X is get0, get0(X)) :-
    !.
trapped_goal(X is peek_char, peek_char(X)) :-
    !.
trapped_goal(G, G).

% described_error(+Description, -Goal, -ArgNo, -Culprit): the goal the
% description's top node stands for, the side (1 or 2) of the top node that
% holds the culprit, and the culprit. Without a marked culprit ArgNo is 0.
described_error(D, Goal, ArgNo, Culprit) :-
    rebuilt_term(D, Goal, Found),
    culprit_side(D, Found, ArgNo0, Culprit),
    swapped_side(Goal, ArgNo0, ArgNo).

% rebuilt_term(+Node, -Term, -Found): Term is what Node stands for; Found is
% found(Culprit) when Node holds the marked culprit, else none.
rebuilt_term(N, T, Found) :-
    report_node(N),
    !,
    node_term(N, T, Found).
rebuilt_term(N, N, none).

node_term(N, T, found(T)) :-
    functor(N, _, 1),
    !,
    arg(1, N, X),
    rebuilt_term(X, T, _).
node_term(N, T, none) :-
    functor(N, _, 4),
    !,
    arg(1, N, Op),
    operation_functor(Op, T).
node_term(N, T, Found) :-
    functor(N, _, 2),
    !,
    arg(1, N, X),
    arg(2, N, Op),
    rebuilt_term(X, TX, Found),
    unary_term(Op, TX, T).
node_term(N, T, Found) :-
    arg(1, N, X),
    arg(2, N, Y),
    arg(3, N, Op),
    rebuilt_term(X, TX, FX),
    rebuilt_term(Y, TY, FY),
    first_found(FX, FY, Found),
    binary_term(Op, TX, TY, T).

% A report node: a '$anon' structure of one to four arguments.
report_node(N) :-
    compound(N),
    functor(N, '$anon', A),
    A =< 4.

first_found(found(C), _, found(C)) :-
    !.
first_found(_, F, F).

% culprit_side(+Top, +Found, -Side, -Culprit)
culprit_side(N, _, Side, Culprit) :-
    report_node(N),
    functor(N, _, 3),
    arg(1, N, X),
    arg(2, N, Y),
    (   rebuilt_term(X, _, found(C))
    ->  Side = 1,
        Culprit = C
    ;   rebuilt_term(Y, _, found(C))
    ->  Side = 2,
        Culprit = C
    ),
    !.
culprit_side(_, found(C), 1, C) :-
    !.
culprit_side(_, _, 0, 0).

% fetch_atom/2 names its operands in the other order.
swapped_side(fetch_atom(_, _), 1, 2) :-
    !.
swapped_side(fetch_atom(_, _), 2, 1) :-
    !.
swapped_side(_, Side, Side).

% unary_term(+Op, +T, -Term): a unary operation, or a memory access whose
% address is T.
unary_term(Op, T, Term) :-
    operation_functor(Op, F),
    unary_form(F, T, Term).

unary_form(address, T, T) :-
    !.
unary_form(F, T, Term) :-
    Term =.. [F, T].

% binary_term(+Op, +T1, +T2, -Term): a binary operation, a comparison, the
% is/2 goal, a store, or a memory access at an offset (T1+T2).
binary_term(Op, T1, T2, Term) :-
    memory_operation(Op),
    !,
    unary_term(Op, T1+T2, Term).
binary_term(Op, T1, T2, Term) :-
    operation_functor(Op, F),
    Term =.. [F, T1, T2].

memory_operation(Op) :-
    integer(Op),
    Op >= 40,
    Op =< 48.

% operation_functor(?Code, ?Name): the operation codes of the instructions.
operation_functor(1, float).
operation_functor(2, integer).
operation_functor(3, truncate).
operation_functor(4, -).
operation_functor(5, \).
operation_functor(6, abs).
operation_functor(7, put).
operation_functor(8, get0).
operation_functor(9, peek_char).
operation_functor(10, +).
operation_functor(11, -).
operation_functor(12, *).
operation_functor(13, /).
operation_functor(14, //).
operation_functor(15, mod).
operation_functor(16, max).
operation_functor(17, min).
operation_functor(18, >>).
operation_functor(19, <<).
operation_functor(20, /\).
operation_functor(21, \/).
operation_functor(22, \).
operation_functor(30, is).
operation_functor(31, =:=).
operation_functor(32, =\=).
operation_functor(33, <).
operation_functor(34, >=).
operation_functor(35, >).
operation_functor(36, =<).
operation_functor(37, fetch_atom).
operation_functor(40, unsigned_8_at).
operation_functor(41, unsigned_16_at).
operation_functor(42, integer_at).
operation_functor(43, address_at).
operation_functor(44, integer_8_at).
operation_functor(45, integer_16_at).
operation_functor(46, single_at).
operation_functor(47, double_at).
operation_functor(48, address).
operation_functor(50, assign).
operation_functor(51, store_atom).

% Code 10 hands the goal to the debugger with the hook frame as the newest
% choice point; builtin_trap/1 leaves the frame itself.
%
% Code 11: an operand the machine leaves to Prolog (a compound term or a
% database reference) is evaluated here, its value written into the hook
% frame that the report pushed, and the instruction resumed. The restart
% fails into the newest choice point, so everything above the hook frame
% (the alternatives of the callers of this procedure too) is cut first.
resume_with_values(D, Frame) :-
    rebuilt_term(D, Goal, _),
    resumed_values(Goal, D, Frame),
    '$Vantrel: !'(Frame),
    '$Vantrel: restart'.

resumed_values(put(X), _, Frame) :-
    !,
    eval_is(X, C),
    put(C),
    put_choice_point_integer(Frame, 529, 3).
resumed_values(store_atom(X, A), _, Frame) :-
    !,
    eval_is(X, V),
    check_atom_arg(A, 2, store_atom(X, A)),
    put_choice_point_integer(Frame, 8, V),
    put_choice_point_atom(Frame, 526, A).
% The report names fetch_atom/2's operands the other way round: the
% destination first, the address expression second.
resumed_values(fetch_atom(_, X), _, Frame) :-
    !,
    eval_is(X, V),
    fetch_atom(V, A),
    put_choice_point_atom(Frame, 8, A).
resumed_values(_ is E, _, Frame) :-
    !,
    eval_is(E, V),
    arith_trap_error(Frame, one_T(V)).
resumed_values(_, D, Frame) :-
    stored_operands(D, AddressExpression, E),
    !,
    eval_is(AddressExpression, A),
    eval_is(E, V),
    arith_trap_error(Frame, two_Ts(A, V)).
resumed_values(G, _, Frame) :-
    compound(G),
    functor(G, Name, 2),
    resumed_comparison(Name),
    !,
    arg(1, G, E1),
    arg(2, G, E2),
    eval_is(E1, V1),
    eval_is(E2, V2),
    arith_trap_error(Frame, two_Ts(V1, V2)).
resumed_values(_, D, Frame) :-
    marked_operation(D, Op),
    operand_values(Op, Values),
    arith_trap_error(Frame, Values).

% stored_operands(+D, -AddressExpression, -E): a description whose last
% instruction is a store: the goal node of assign/2 over the memory access
% (its address, without a displacement) and the value (the store
% instruction resumes with both).
stored_operands(D, AddressExpression, E) :-
    report_node(D),
    functor(D, _, 3),
    arg(3, D, 50),
    arg(1, D, Access),
    arg(2, D, T2),
    report_node(Access),
    arg(1, Access, T1),
    rebuilt_term(T1, AddressExpression, _),
    rebuilt_term(T2, E, _).

% The comparisons whose instruction resumes with the values of both
% sides (the whole expressions, not the operand left to Prolog).
resumed_comparison(<).
resumed_comparison(>).
resumed_comparison(=<).
resumed_comparison(>=).
resumed_comparison(=:=).
resumed_comparison(=\=).

% marked_operation(+D, -Op): the rebuilt operation that holds the operand
% left to Prolog: the marked node, or the node directly above it.
marked_operation(D, Op) :-
    report_node(D),
    functor(D, _, 1),
    !,
    rebuilt_term(D, Op, _).
marked_operation(D, Op) :-
    report_node(D),
    marked_child(D),
    !,
    rebuilt_term(D, Op, _).
marked_operation(D, Op) :-
    report_node(D),
    functor(D, _, A),
    A >= 2,
    A =< 3,
    arg(1, D, X),
    (   marked_operation(X, Op)
    ->  true
    ;   A =:= 3,
        arg(2, D, Y),
        marked_operation(Y, Op)
    ).

marked_child(D) :-
    functor(D, _, A),
    A >= 2,
    A =< 3,
    Last is A - 1,
    marked_child(1, Last, D).

% marked_child(+I, +Last, +D): one of D's arguments I..Last is a mark.
marked_child(I, Last, D) :-
    I =< Last,
    arg(I, D, X),
    (   report_node(X),
        functor(X, _, 1)
    ->  true
    ;   I1 is I + 1,
        marked_child(I1, Last, D)
    ).

% operand_values(+Op, -Values): one_T(V) for a unary operation, two_Ts(V1,
% V2) for a binary one.
operand_values(Op, two_Ts(V1, V2)) :-
    compound(Op),
    functor(Op, _, 2),
    !,
    arg(1, Op, X),
    arg(2, Op, Y),
    eval_is(X, V1),
    eval_is(Y, V2).
operand_values(Op, one_T(V)) :-
    compound(Op),
    functor(Op, _, 1),
    !,
    arg(1, Op, X),
    eval_is(X, V).
operand_values(X, one_T(V)) :-
    eval_is(X, V).

% arith_trap_error(+Frame, +Values): integers go into the frame's integer
% slots; when any value is a float, all go as floats into the float slots
% and the resume kind says so.
arith_trap_error(Frame, one_T(V)) :-
    integer(V),
    !,
    put_choice_point_integer(Frame, 8, V).
arith_trap_error(Frame, two_Ts(V1, V2)) :-
    integer(V1),
    integer(V2),
    !,
    put_choice_point_integer(Frame, 8, V1),
    put_choice_point_integer(Frame, 526, V2).
arith_trap_error(Frame, one_T(V)) :-
    !,
    F is float(V),
    put_choice_point_float(Frame, 525, F),
    put_choice_point_integer(Frame, 529, 2).
arith_trap_error(Frame, two_Ts(V1, V2)) :-
    F1 is float(V1),
    F2 is float(V2),
    put_choice_point_float(Frame, 525, F1),
    put_choice_point_float(Frame, 523, F2),
    put_choice_point_integer(Frame, 529, 2).

% diagnose_foreign(+Goal, +PredRef, +ArgNo, +Code)
diagnose_foreign(Goal0, PredRef, ArgNo, Code) :-
    reported_goal(Goal0, PredRef, Goal),
    deliver_errors(D1, D2, D3),
    (   foreign_error(Code, Goal, ArgNo, D1, D2, D3)
    ->  true
    ;   true
    ),
    raise_exception(system_error(diagnose_foreign(Goal0, PredRef, ArgNo, Code))).

% reported_goal(+Goal, +PredRef, -Reported): Goal qualified with its
% procedure's module unless that is user or a system module.
reported_goal(Goal, PredRef, Reported) :-
    integer(PredRef),
    PredRef =\= 0,
    procedure_name_arity_module(PredRef, _, _, M),
    !,
    (   plain_module(M)
    ->  Reported = Goal
    ;   Reported = M:Goal
    ).
reported_goal(Goal, _, Goal).

plain_module(user) :-
    !.
plain_module(M) :-
    system_module(M).

% foreign_culprit(+Goal, +ArgNo, -Culprit): the ArgNo-th argument of the
% goal, looking inside a module qualification.
foreign_culprit(_:G, ArgNo, C) :-
    !,
    foreign_culprit(G, ArgNo, C).
foreign_culprit(G, ArgNo, C) :-
    integer(ArgNo),
    ArgNo > 0,
    compound(G),
    functor(G, _, A),
    ArgNo =< A,
    !,
    arg(ArgNo, G, C).
foreign_culprit(_, _, 0).

% foreign_error(+Code, +Goal, +ArgNo, +D1, +D2, +D3): raises the error of
% Code; fails, or succeeds without raising, for a report it cannot map.
foreign_error(1, G, N, _, _, _) :-
    foreign_culprit(G, N, C),
    must_be_integer(C, N, G).
foreign_error(2, G, N, _, _, _) :-
    foreign_culprit(G, N, C),
    must_be_number(C, N, G).
foreign_error(3, G, N, _, _, _) :-
    foreign_culprit(G, N, C),
    must_be_atom(C, N, G).
foreign_error(4, G, N, _, _, _) :-
    raise_exception(range_error(G, N, atom, 0)).
foreign_error(5, G, _, _, _, _) :-
    raise_exception(context_error(G, when(open_query), foreign_returned)).
foreign_error(10, G, N, D1, D2, D3) :-
    raise_exception(existence_error(G, N, D1, D2, D3)).
foreign_error(11, G, _, D1, D2, D3) :-
    raise_exception(permission_error(G, D1, 0, D2, D3)).
foreign_error(12, G, _, D1, D2, D3) :-
    raise_exception(consistency_error(G, D1, D2, D3)).
foreign_error(13, G, N, D1, D2, _) :-
    raise_exception(type_error(G, N, D1, D2)).
foreign_error(14, G, N, D1, D2, D3) :-
    raise_exception(domain_error(G, N, D1, D2, D3)).
foreign_error(15, G, _, D1, _, D3) :-
    raise_exception(resource_error(G, D1, D3)).
foreign_error(16, _, _, D1, _, _) :-
    raise_exception(system_error(D1)).
foreign_error(17, G, N, D1, _, _) :-
    raise_exception(representation_error(G, N, D1)).
foreign_error(20, G, N, D1, _, D3) :-
    foreign_culprit(G, N, C),
    raise_exception(existence_error(G, N, D1, C, errno(D3))).
foreign_error(21, G, N, D1, _, D3) :-
    foreign_culprit(G, N, C),
    raise_exception(permission_error(G, 0, D1, C, errno(D3))).
foreign_error(24, G, N, D1, D2, D3) :-
    foreign_culprit(G, N, C),
    D2 = C,
    raise_exception(domain_error(G, N, D1, C, errno(D3))).
foreign_error(25, G, _, _, _, D3) :-
    raise_exception(resource_error(G, 0, errno(D3))).
foreign_error(26, _, _, _, _, D3) :-
    raise_exception(system_error(errno(D3))).
foreign_error(102, G, _, _, D2, D3) :-
    forget_dec10_stream(D2),
    raise_exception(existence_error(G, 0, 0, 0, errno(D3))).
