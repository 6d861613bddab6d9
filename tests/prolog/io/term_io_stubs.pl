% term_io_stubs.pl: stand-ins, for the term input and output test image
% only, of the procedures of the message system, the debugger and the editor
% interface that the reader and the writer call and that are not built yet.
% Compiled into module system next to src/io/; drop each one when its real
% definition joins the system image.

% print_message(+Severity, +Message): the message term on user_error.
print_message(_, Message) :-
    writeq(user_error, Message),
    nl(user_error).

% print_silent(+Message): silent messages print nothing.
print_silent(_).

% print_message_guarded(+Guard, +Error, +Goal): the error as a message.
print_message_guarded(_, Error, _) :-
    print_message(error, Error).

% set_debug_mode(-Old, +New): the debugger is always off (mode 1).
set_debug_mode(1, _).

% emacs_before_read(+Mode): no editor interface.
emacs_before_read(_).
