% head_port.pl: the Head port. At a clause entry of instrumented code the
% head trap (traps.pl) asks here for the clause header it trapped: the
% procedure, the number of the clause entered and of the clause the chain
% or index tries next; the newest open box, found from a probe box, shows
% the port when it is that procedure's and the procedure is not in a
% system module (an unlocked system procedure shows none). Boxed user
% procedures, static and dynamic, are instrumented for the debugger after
% their ports, so that their clause headers and clause selections reach
% the head hook.
%
% Relies on modes.pl, box.pl, standard_interface.pl, trapped_builtins.pl,
% dynamic_head.pl (the positions of dynamic procedures) and the stubs
% choice_point_proc/2, choice_point_content/3, clause_start_of/2,
% clause_procedure/2, clause_number/3, static_switch_select/5,
% procedure_flags/2, procedure_kind_code/2, procedure_name_arity_module/4,
% system_module/1 and ancestor_choice_point/2 (kernel).

:- module(debugger, []).

% head_box(+Frame, -Box, -Proc, -Clause, -Next)
head_box(Frame, Box, Proc, Clause, Next) :-
    head_clause_position(Frame, Proc, Clause, Next),
    system:procedure_name_arity_module(Proc, _, _, Module),
    \+ system:system_module(Module),
    newest_box(Box),
    box_procedure(Box, BoxProc),
    BoxProc == Proc.

% instrument_boxed(+Proc): a boxed procedure's code instrumented for the
% debugger (after each of its ports), so that its clause headers reach the
% head hook and its calls the call hook. The system's procedures show no
% Head port and keep their plain code (instrumenting copies it out of the
% image). Static and dynamic procedures: a dynamic one's clause selection
% instructions become their hooked twins.
instrument_boxed(P) :-
    integer(P),
    P =\= 0,
    system:procedure_flags(P, Flags),
    Flags /\ 4096 =:= 0,
    system:procedure_kind_code(P, Kind),
    instrumented_kind(Kind),
    !,
    debug_instrument(3, P).
instrument_boxed(_).

% instrumented_kind(?Kind): the kinds of procedure whose Head port is
% shown: compiled (1) and dynamic (3).
instrumented_kind(1).
instrumented_kind(3).

% head_port(+Box, +Proc, +Clause, +Next): the Head port of the box's goal,
% its extra the clause number and the next clause. The run goes on from
% the clause header whatever the port's second step says, and the box's
% continue flag is as it was.
head_port(Box, Proc, Clause, Next) :-
    box_goal(Box, Goal),
    state(continue_flag, Continue),
    '$Vantrel: choice'(Here),
    (   trace('Head', Proc, Goal, Here, Box, head(Clause, Next))
    ->  true
    ;   true
    ),
    set_state(continue_flag, Continue).

% newest_box(-Box): the newest open box whose goal is running: a probe box
% is opened here and its nearest ancestor box taken.
newest_box(Box) :-
    debugger_repeat(0, -1, 0, 0, 0),
    '$Vantrel: choice'(Probe),
    system:ancestor_choice_point(Probe, Found),
    !,
    Found =\= 0,
    Box = Found.

% head_clause_position(+Frame, -Proc, -Clause, -Next): the procedure, the
% clause number and the number of the clause the chain or index tries
% next (none for the last) at the clause header trapped in the hook frame.
% A dynamic procedure's hooked selection instructions are answered by
% dynamic_head.pl. Of a static procedure: a clause block's chain header,
% an index's label cell, or a switch block whose index selects one clause
% for the call's first argument (when it selects several, their label
% cells trap in their turn).
head_clause_position(Frame, Proc, Clause, Next) :-
    system:choice_point_content(Frame, 3, Alt),
    At is Alt /\ \(1),
    trapped_instruction(At, Instr),
    dynamic_selection(Instr, _, _),
    !,
    dynamic_head_position(Instr, At, Frame, Proc, Clause, Next).
head_clause_position(Frame, Proc, Clause, Next) :-
    system:choice_point_proc(Frame, Owner),
    Owner =\= 0,
    system:procedure_kind_code(Owner, 1),
    system:choice_point_content(Frame, 3, Alt),
    At is Alt /\ \(1),
    header_clause(At, Frame, Proc, Clause, Next).

% chain_next(+Element, +Proc, -Next): the first clause of the chain element
% after this one, none at the chain's end.
chain_next(E, Proc, Next) :-
    Link is address_at(E + 4),
    (   Link /\ 1 =:= 1
    ->  Next = none
    ;   element_first_clause(Link, Proc, Next)
    ).

header_clause(At, Frame, Proc, Clause, Next) :-
    chain_clause(At, Proc, First),
    !,
    (   switch_element(At, Proc, First)
    ->  system:static_switch_select(At, Proc, Frame, 1, Clause),
        Clause > 0
    ;   Clause = First
    ),
    chain_next(At, Proc, Next).
header_clause(At, _, Proc, Clause, Next) :-
    system:clause_start_of(At, Start),
    Start =\= At,
    Code is address_at(At + 8),
    system:clause_start_of(Code, Block),
    chain_clause(Block, Proc, Clause),
    Alt is address_at(At + 4),
    (   Alt /\ 1 =:= 1
    ->  Next = none
    ;   NextCode is address_at(Alt + 8),
        system:clause_start_of(NextCode, NextBlock),
        chain_clause(NextBlock, Proc, Next)
    ).

% switch_element(+Element, +Proc, +Clause): the chain element is a switch
% block, numbered as its first clause (its first-clause word), which a
% clause block never is.
switch_element(E, Proc, Clause) :-
    First is address_at(E + 20),
    First =\= E,
    system:clause_number(Proc, First, Clause).

% chain_clause(+Block, -Proc, -Clause): a clause block of a static
% procedure and its number there.
chain_clause(Block, Proc, Clause) :-
    Block =\= 0,
    system:clause_procedure(Block, Proc),
    Proc =\= 0,
    system:clause_number(Proc, Block, Clause),
    Clause > 0.

% element_first_clause(+Element, +Proc, -Clause): the number of the first
% clause of a chain element: a clause block, or a switch block's first
% clause (its first-clause word).
element_first_clause(E, Proc, Clause) :-
    system:clause_number(Proc, E, C),
    C > 0,
    !,
    Clause = C.
element_first_clause(E, Proc, Clause) :-
    First is address_at(E + 20),
    system:clause_number(Proc, First, Clause),
    Clause > 0,
    !.
element_first_clause(_, _, none).
