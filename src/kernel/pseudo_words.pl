% pseudo_words.pl: the words of the engine's system-variable record that
% the kernel reads and writes by name.
%
% An atom operand of an arithmetic expression stands for the address of the
% system-variable field of that name; the link step resolves it. Reading a
% word is one load; writing goes through the callable form of the store
% instruction, assign/2.
%
% Relies on assign/2.

% pseudo_address(?Name, -Address): the address of a named word.
pseudo_address(exception_block, A) :-
    A is exception_block.
pseudo_address(start_mode, A) :-
    A is start_mode.
pseudo_address(system_type, A) :-
    A is system_type.
pseudo_address(debug_mode, A) :-
    A is debug_mode.
pseudo_address(advice_switch, A) :-
    A is advice_switch.
pseudo_address(unknown, A) :-
    A is unknown.
pseudo_address(escapes_off, A) :-
    A is escapes_off.
pseudo_address(file_errors, A) :-
    A is file_errors.
pseudo_address(syntax_errors, A) :-
    A is syntax_errors.
pseudo_address(gc_off, A) :-
    A is gc_off.
pseudo_address(gc_margin, A) :-
    A is gc_margin.
pseudo_address(gc_quiet, A) :-
    A is gc_quiet.
pseudo_address(no_heap_lines, A) :-
    A is no_heap_lines.
pseudo_address(planner_percentage, A) :-
    A is planner_percentage.
pseudo_address(quiet_reclaim, A) :-
    A is quiet_reclaim.
pseudo_address(single_var, A) :-
    A is single_var.
pseudo_address((discontiguous), A) :-
    A is discontiguous.
pseudo_address(multiple, A) :-
    A is multiple.

pseudo_address(debugger_stub_1, A) :-
    A is debugger_stub_1.
pseudo_address(debugger_stub_2, A) :-
    A is debugger_stub_2.
pseudo_address(debugger_stub_3, A) :-
    A is debugger_stub_3.
pseudo_address(debugger_stub_4, A) :-
    A is debugger_stub_4.

% pseudo_word(+Name, ?Value): the current value of a named word.
pseudo_word(Name, Value) :-
    pseudo_address(Name, A),
    Value is integer_at(A).

% set_pseudo_word(+Name, +Value): stores Value in a named word.
set_pseudo_word(Name, Value) :-
    pseudo_address(Name, A),
    assign(integer_at(A), Value).
