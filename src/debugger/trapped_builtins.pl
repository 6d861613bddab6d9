% trapped_builtins.pl: the goal of an inline built-in whose instrumented
% instruction stopped in a hook frame, rebuilt from the instruction and the
% registers the frame saved. Each built-in has a plain instruction (it
% fails when its test fails) and, for the tests and comparisons, a
% branching one (it jumps to an else branch); the branching flag Kind is 0
% for the first and 1 for the second.
%
% Relies on the stubs choice_point_term/3 and instruction_of_opcode_at/2,
% and the clause compiler's opcode/2 facts (kernel).

:- module(debugger, []).

% trapped_instruction(+At, -Name): the name of the instruction at At (the
% padded variant of an instruction carries its name too).
trapped_instruction(At, Name) :-
    system:instruction_of_opcode_at(At, V),
    V0 is V /\ \(1),
    system:opcode(Name, V0),
    !.

% builtin_goal(+Instr, +Frame, -Goal, -Kind): the built-in goal of the
% trapped inline instruction Instr and its branching flag. The type tests
% test the accumulator (the frame's I1 word, slot 8); the term built-ins
% take the argument registers (slots 7, 9 and 10); nl, skip_line and the
% end-of-file and end-of-line tests work on the current streams.
builtin_goal(Instr, Frame, Goal, Kind) :-
    builtin_form(Instr, Name, Kind),
    builtin_arguments(Name, Frame, Goal).

% builtin_form(?Instr, ?Name, ?Kind): the trapping twins (of the first and
% the second built-in hook), the built-in each compiles and whether it
% branches.
builtin_form(functor_hook_a, functor, 0).
builtin_form(functor_hook_b, functor, 0).
builtin_form(arg_hook_a, arg, 0).
builtin_form(arg_hook_b, arg, 0).
builtin_form(nl_hook_a, nl, 0).
builtin_form(nl_hook_b, nl, 0).
builtin_form(skip_line_hook_a, skip_line, 0).
builtin_form(skip_line_hook_b, skip_line, 0).
builtin_form(hash_term_hook_a, hash_term, 0).
builtin_form(hash_term_hook_b, hash_term, 0).
builtin_form(ground_hook_a, ground, 0).
builtin_form(ground_hook_b, ground, 0).
builtin_form(test_var_hook_a, var, 0).
builtin_form(test_var_else_hook_a, var, 1).
builtin_form(test_var_hook_b, var, 0).
builtin_form(test_var_else_hook_b, var, 1).
builtin_form(test_nonvar_hook_a, nonvar, 0).
builtin_form(test_nonvar_else_hook_a, nonvar, 1).
builtin_form(test_nonvar_hook_b, nonvar, 0).
builtin_form(test_nonvar_else_hook_b, nonvar, 1).
builtin_form(test_simple_hook_a, simple, 0).
builtin_form(test_simple_else_hook_a, simple, 1).
builtin_form(test_simple_hook_b, simple, 0).
builtin_form(test_simple_else_hook_b, simple, 1).
builtin_form(test_compound_hook_a, compound, 0).
builtin_form(test_compound_else_hook_a, compound, 1).
builtin_form(test_compound_hook_b, compound, 0).
builtin_form(test_compound_else_hook_b, compound, 1).
builtin_form(test_callable_hook_a, callable, 0).
builtin_form(test_callable_else_hook_a, callable, 1).
builtin_form(test_callable_hook_b, callable, 0).
builtin_form(test_callable_else_hook_b, callable, 1).
builtin_form(test_atomic_hook_a, atomic, 0).
builtin_form(test_atomic_else_hook_a, atomic, 1).
builtin_form(test_atomic_hook_b, atomic, 0).
builtin_form(test_atomic_else_hook_b, atomic, 1).
builtin_form(test_atom_hook_a, atom, 0).
builtin_form(test_atom_else_hook_a, atom, 1).
builtin_form(test_atom_hook_b, atom, 0).
builtin_form(test_atom_else_hook_b, atom, 1).
builtin_form(test_number_hook_a, number, 0).
builtin_form(test_number_else_hook_a, number, 1).
builtin_form(test_number_hook_b, number, 0).
builtin_form(test_number_else_hook_b, number, 1).
builtin_form(test_integer_hook_a, integer, 0).
builtin_form(test_integer_else_hook_a, integer, 1).
builtin_form(test_integer_hook_b, integer, 0).
builtin_form(test_integer_else_hook_b, integer, 1).
builtin_form(test_float_hook_a, float, 0).
builtin_form(test_float_else_hook_a, float, 1).
builtin_form(test_float_hook_b, float, 0).
builtin_form(test_float_else_hook_b, float, 1).
builtin_form(test_db_reference_hook_a, db_reference, 0).
builtin_form(test_db_reference_else_hook_a, db_reference, 1).
builtin_form(test_db_reference_hook_b, db_reference, 0).
builtin_form(test_db_reference_else_hook_b, db_reference, 1).
builtin_form(at_end_of_file_hook_a, at_end_of_file, 0).
builtin_form(at_end_of_file_else_hook_a, at_end_of_file, 1).
builtin_form(at_end_of_file_hook_b, at_end_of_file, 0).
builtin_form(at_end_of_file_else_hook_b, at_end_of_file, 1).
builtin_form(at_end_of_line_hook_a, at_end_of_line, 0).
builtin_form(at_end_of_line_else_hook_a, at_end_of_line, 1).
builtin_form(at_end_of_line_hook_b, at_end_of_line, 0).
builtin_form(at_end_of_line_else_hook_b, at_end_of_line, 1).

compare_twin(compare_hook_a).
compare_twin(compare_hook_b).


% builtin_arguments(+Name, +Frame, -Goal)
builtin_arguments(functor, Frame, functor(A, B, C)) :-
    !,
    frame_arguments(Frame, [A, B, C]).
builtin_arguments(arg, Frame, arg(A, B, C)) :-
    !,
    frame_arguments(Frame, [A, B, C]).
builtin_arguments(hash_term, Frame, hash_term(A, B)) :-
    !,
    frame_arguments(Frame, [A, B]).
builtin_arguments(ground, Frame, ground(A)) :-
    !,
    frame_arguments(Frame, [A]).
builtin_arguments(nl, _, nl) :-
    !.
builtin_arguments(skip_line, _, skip_line) :-
    !.
builtin_arguments(at_end_of_file, _, at_end_of_file) :-
    !.
builtin_arguments(at_end_of_line, _, at_end_of_line) :-
    !.
builtin_arguments(Name, Frame, Goal) :-
    system:choice_point_term(Frame, 8, X),
    Goal =.. [Name, X].

% frame_arguments(+Frame, -Args): the first argument registers as the
% frame saved them.
frame_arguments(Frame, Args) :-
    frame_arguments(Args, [7, 9, 10, 11], Frame).

frame_arguments([], _, _).
frame_arguments([A|As], [Slot|Slots], Frame) :-
    system:choice_point_term(Frame, Slot, A),
    frame_arguments(As, Slots, Frame).

% compare_goal(+CmpInstr, +BranchInstr, +Frame, -Goal, -Kind): the
% standard-order comparison of A1 and A2 that a compare twin and the zero
% test after it compile.
compare_goal(CmpInstr, BranchInstr, Frame, Goal, Kind) :-
    compare_twin(CmpInstr),
    zero_test(BranchInstr, Name, Kind),
    frame_arguments(Frame, [A, B]),
    Goal =.. [Name, A, B].

% zero_test(?Instr, ?Name, ?Kind)
zero_test(arith_eq_zero, ==, 0).
zero_test(arith_ne_zero, \==, 0).
zero_test(arith_lt_zero, @<, 0).
zero_test(arith_ge_zero, @>=, 0).
zero_test(arith_gt_zero, @>, 0).
zero_test(arith_le_zero, @=<, 0).
zero_test(arith_eq_zero_else, ==, 1).
zero_test(arith_ne_zero_else, \==, 1).
zero_test(arith_lt_zero_else, @<, 1).
zero_test(arith_ge_zero_else, @>=, 1).
zero_test(arith_gt_zero_else, @>, 1).
zero_test(arith_le_zero_else, @=<, 1).
