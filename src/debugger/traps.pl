% traps.pl: the traps of instrumented code that stop in a hook frame: the
% head hook at clause entry and the built-in hooks of inline built-ins.
% Each finds what it needs in the hook frame (the newest choice point on
% entry) and ends with '$Vantrel: restart', which leaves the frame and
% resumes the trapped instruction.
%
% Relies on modes.pl, box.pl and trapped_builtins.pl; the stubs
% choice_point_content/3, put_choice_point_integer/3,
% put_choice_point_atom/3, clause_start_of/2, clause_procedure/2,
% clause_number/3, find_procedure_ref/4, rewrite_opcode_at/2, eval_is/2 and
% arith_trap_error/2 (kernel).

:- module(debugger, []).

% head_trap: clause entry (the head hook). The trapped clause header gives
% the clause, its procedure and the clause tried next; a procedure outside
% the system whose box is the newest open one shows its Head port. The
% debugger's own code runs its clauses without a port, and the search runs
% with the debugger marked active, so that a procedure it calls whose
% clauses trap too resumes at once (head_port.pl finds the clause and the
% box and shows the port).
head_trap :-
    '$Vantrel: choice'(Frame),
    (   state(active, 0)
    ->  set_state(active, 1),
        (   head_box(Frame, Box, Proc, Clause, Next)
        ->  set_state(active, 0),
            head_port(Box, Proc, Clause, Next)
        ;   set_state(active, 0)
        )
    ;   true
    ),
    '$Vantrel: restart'.

% builtin_trap: the built-in hook of instrumented code. The newest choice
% point is the hook frame the trapped twin laid; the built-in's goal is
% rebuilt from the twin and the frame's registers and run in its box. When
% the box fails, a branching form goes on at its else branch and any other
% form fails (status 5), whatever its own test would answer: the box may
% have failed at a fail command. Otherwise the twin resumes and runs the
% built-in itself (nl and skip_line, which the box has run, go on behind
% it).
builtin_trap :-
    '$Vantrel: choice'(Frame),
    system:choice_point_content(Frame, 3, Alt),
    At is Alt /\ \(1),
    (   trapped_builtin_goal(At, Frame, Goal, Kind)
    ->  traced_builtin(Goal, At, Kind, Frame)
    ;   true
    ),
    resume_trapped(At, Frame).

% trapped_builtin_goal(+At, +Frame, -Goal, -Kind): the goal of the twin at
% At; a compare twin is read together with the zero test after it.
trapped_builtin_goal(At, Frame, Goal, Kind) :-
    trapped_instruction(At, Instr),
    (   compare_twin(Instr)
    ->  Next is At + 2,
        trapped_instruction(Next, Test),
        compare_goal(Instr, Test, Frame, Goal, Kind)
    ;   builtin_goal(Instr, Frame, Goal, Kind)
    ).

% traced_builtin(+Goal, +At, +Kind, +Frame): the box around the built-in;
% when its goal failed a branching form takes its branch (status 2) and
% any other form fails.
traced_builtin(Goal, At, Kind, Frame) :-
    (   boxed_builtin(Goal, At)
    ->  true
    ;   Kind =:= 1
    ->  system:put_choice_point_integer(Frame, 529, 2)
    ;   failed_builtin(Frame)
    ).

% failed_builtin(+Frame): the instruction of the frame fails when the frame
% is left (status 5), as the plain instruction does when its test fails.
failed_builtin(Frame) :-
    system:put_choice_point_integer(Frame, 529, 5).

% boxed_builtin(+Goal, +At): Goal run in the box of its procedure in module
% system, credited to the procedure whose code holds At. The built-in's own
% definition (its clause is the inline instruction, instrumented once the
% procedure is unlocked) runs without a box and with the debugger off: the
% box would call it again, and so would its hook.
boxed_builtin(Goal, At) :-
    functor(Goal, N, A),
    system:find_procedure_ref(N, A, system, Proc0),
    (   Proc0 =\= 0
    ->  Proc = Proc0
    ;   Proc = call/1
    ),
    code_owner(At, Caller),
    (   Caller == Proc
    ->  unboxed_builtin(Goal)
    ;   debug_advice_trap(Goal, Proc, Caller)
    ).

unboxed_builtin(Goal) :-
    set_debug_mode(Old, 1),
    (   system:on_exception(E, system:'$Vantrel: call'(Goal), true)
    ->  set_debug_mode(_, Old),
        (   var(E)
        ->  true
        ;   system:raise_exception(E)
        )
    ;   set_debug_mode(_, Old),
        fail
    ).

% code_owner(+At, -Proc): the procedure of the clause holding At, or 0.
code_owner(At, Proc) :-
    system:clause_start_of(At, Start),
    Start =\= 0,
    system:clause_procedure(Start, Proc0),
    !,
    Proc = Proc0.
code_owner(_, 0).

% resume_trapped(+At, +Frame): the trapped instruction is a twin again (a
% port command may have restored its code meanwhile, and only a twin leaves
% the frame), everything above the frame is cut and the frame is left.
resume_trapped(At, Frame) :-
    system:rewrite_opcode_at(At, 2),
    '$Vantrel: !'(Frame),
    '$Vantrel: restart'.

% builtin_trap(+Goal): an inline built-in of instrumented code that its
% wrapper (the first operand load of its expression, get0 or peek_char)
% reported whole. The newest choice point is the hook frame laid at the
% instruction that ends the built-in (a result, comparison, store or put);
% the goal runs in its box and that instruction resumes with what the box
% computed: the value of is/2, get0/1, peek_char/1 and fetch_atom/2, the
% values of both sides of a comparison; a store and put/1, done by the box,
% are skipped. When the box fails (a fail command may have failed a goal
% that succeeds) a branching comparison takes its branch and every other
% instruction fails.
builtin_trap(Goal) :-
    '$Vantrel: choice'(Frame),
    system:choice_point_content(Frame, 3, Alt),
    At is Alt /\ \(1),
    reported_builtin(Goal, At, Frame),
    '$Vantrel: !'(Frame),
    '$Vantrel: restart'.

% reported_builtin(+Goal, +At, +Frame)
reported_builtin(Goal, At, Frame) :-
    character_input(Goal, Name, X),
    !,
    (   var(X)
    ->  C = X
    ;   true
    ),
    Input =.. [Name, C],
    (   boxed_builtin(Input, At)
    ->  (   integer(C)
        ->  system:put_choice_point_integer(Frame, 8, C)
        ;   system:put_choice_point_integer(Frame, 529, 3)
        )
    ;   failed_builtin(Frame)
    ).
reported_builtin(X is E, At, Frame) :-
    !,
    (   boxed_builtin(X is E, At)
    ->  system:arith_trap_error(Frame, one_T(X))
    ;   failed_builtin(Frame)
    ).
reported_builtin(fetch_atom(Atom, E), At, Frame) :-
    !,
    (   boxed_builtin(fetch_atom(E, Atom), At)
    ->  system:put_choice_point_atom(Frame, 8, Atom)
    ;   failed_builtin(Frame)
    ).
reported_builtin(Goal, At, Frame) :-
    arithmetic_comparison(Goal, E1, E2),
    !,
    (   boxed_builtin(Goal, At)
    ->  system:eval_is(E1, V1),
        system:eval_is(E2, V2),
        system:arith_trap_error(Frame, two_Ts(V1, V2))
    ;   branching_at(At)
    ->  system:put_choice_point_integer(Frame, 529, 4)
    ;   failed_builtin(Frame)
    ).
reported_builtin(Goal, At, Frame) :-
    (   boxed_builtin(Goal, At)
    ->  system:put_choice_point_integer(Frame, 529, 3)
    ;   failed_builtin(Frame)
    ).

character_input(get0(X), get0, X).
character_input(peek_char(X), peek_char, X).

arithmetic_comparison(A < B, A, B).
arithmetic_comparison(A > B, A, B).
arithmetic_comparison(A =< B, A, B).
arithmetic_comparison(A >= B, A, B).
arithmetic_comparison(A =:= B, A, B).
arithmetic_comparison(A =\= B, A, B).

% branching_at(+At): the instruction at At is a branching form.
branching_at(At) :-
    trapped_instruction(At, Name),
    branching_comparison(Name).

branching_comparison(arith_eq_else).
branching_comparison(arith_ne_else).
branching_comparison(arith_lt_else).
branching_comparison(arith_ge_else).
branching_comparison(arith_gt_else).
branching_comparison(arith_le_else).
branching_comparison(arith_eq_zero_else).
branching_comparison(arith_ne_zero_else).
branching_comparison(arith_lt_zero_else).
branching_comparison(arith_ge_zero_else).
branching_comparison(arith_gt_zero_else).
branching_comparison(arith_le_zero_else).

