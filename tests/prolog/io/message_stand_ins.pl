% message_stand_ins.pl: stand-ins, for the term input and output test image
% only, of the message printing the reader and the writer call.
% tests/prolog/CMakeLists.txt leaves this file out once the system's files
% define print_message/2.

% print_message(+Severity, +Message): the message term on user_error.
print_message(_, Message) :-
    writeq(user_error, Message),
    nl(user_error).

% print_silent(+Message): silent messages print nothing.
print_silent(_).

% print_message_guarded(+Guard, +Error, +Goal): the error as a message.
print_message_guarded(_, Error, _) :-
    print_message(error, Error).
