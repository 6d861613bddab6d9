% engine_hooks.pl: stand-ins for the hook procedures that the image's
% PSEUDO block names and the image converter requires, until the files
% that define them are in the system's list (src/CMakeLists.txt). Each
% stand-in fails. Take a procedure out of this file in the commit that
% brings its real definition. None is left: the debugger's traps are in
% src/debugger/.
%
% Relies on nothing.

:- module(debugger, []).
