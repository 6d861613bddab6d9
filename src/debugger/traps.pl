% traps.pl: the traps of instrumented code that stop in a hook frame: the
% head hook at clause entry and the built-in hooks of inline built-ins.
% Each finds what it needs in the hook frame (the newest choice point on
% entry) and ends with '$Vantrel: restart', which leaves the frame and
% resumes the trapped instruction.
%
% Relies on modes.pl and box.pl; the stubs choice_point_content/3,
% clause_procedure/2 and clause_number/3 (kernel).

:- module(debugger, []).

% head_trap: clause entry. The Head port needs the open box of the
% procedure being entered; until the box can be found from the frame the
% trap resumes the clause header at once.
head_trap :-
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

% head_position(+Frame, -Proc, -Clause): the procedure and clause number of
% a trapped clause-chain header.
head_position(Frame, Proc, Clause) :-
    system:choice_point_content(Frame, 3, Alt),
    At is Alt /\ \(1),
    system:clause_procedure(At, Proc),
    Proc =\= 0,
    system:clause_number(Proc, At, Clause),
    Clause > 0.
