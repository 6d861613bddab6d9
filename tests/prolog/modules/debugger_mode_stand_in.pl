% A stand-in for the debugger's mode switch, for the module-system test
% image until the debugger is in the system's list: the mode is kept as is.

set_debug_mode(_, 1).
