% term_io_stubs.pl: stand-ins, for the term input and output test image
% only, of the debugger and editor-interface procedures the reader and the
% writer call. tests/prolog/CMakeLists.txt leaves this file out once the
% system's files define set_debug_mode/2.

% set_debug_mode(-Old, +New): the debugger is always off (mode 1).
set_debug_mode(1, _).

% emacs_before_read(+Mode): no editor interface.
emacs_before_read(_).
