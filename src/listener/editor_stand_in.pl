% editor_stand_in.pl: the editor interface's entries that the top levels,
% questions and messages call, until the editor interface exists: it is
% never active, and each notification does nothing. The editor interface's
% own files replace this one.
%
% Relies on system_word/2 (search_paths.pl).

% under_emacs: the editor interface is active.
under_emacs :-
    system_word(editor_flag, 1).

emacs_mode_line.

emacs_before_read(_).

% init_emacs_interface: the editor interface's part of start-up; the
% editor flag stays 0.
init_emacs_interface.
