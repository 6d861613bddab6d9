% traps.pl: the traps of instrumented code that stop in a hook frame: the
% head hook at clause entry and the built-in hooks of inline built-ins.
% Each finds what it needs in the hook frame (the newest choice point on
% entry) and ends with '$Vantrel: restart', which leaves the frame and
% resumes the trapped instruction.
%
% Relies on modes.pl and box.pl; the stubs choice_point_content/3,
% clause_procedure/2 and clause_number/3 (kernel).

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

% builtin_trap: inline built-ins run as they are (their boxes wait for the
% goal reconstruction of the trapped instructions).
builtin_trap :-
    '$Vantrel: restart'.

% builtin_trap(+Goal): an inline built-in whose evaluation reported to
% the debugger (an instrumented arithmetic or character instruction): the
% rebuilt goal runs as a call of its system procedure.
builtin_trap(Goal) :-
    system:'$Vantrel: call'(Goal).

