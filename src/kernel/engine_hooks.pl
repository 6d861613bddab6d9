% engine_hooks.pl: stand-ins for the hook procedures that the image's
% PSEUDO block names and the image converter requires, until the kernel
% files that define them are in the system's list (src/CMakeLists.txt).
% Each stand-in fails. Take a procedure out of this file in the commit that
% brings its real definition.
%
% Relies on nothing.

:- module(debugger, []).

debug_interrupt_trap(_, _, _) :-
    fail.
