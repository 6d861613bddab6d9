% Fixture of the port advice tables: advised procedures and the log their
% advice actions write.

:- dynamic port_log/1.

two_answers(a).
two_answers(b).

one_answer(x).

no_answer(_) :-
    fail.

log_port(Entry) :-
    assertz(port_log(Entry)).

% taken_log(-Entries): the log so far, which is emptied.
taken_log(Entries) :-
    findall(E, port_log(E), Entries),
    retractall(port_log(_)).

% advise_all(+Goal): advice logging each of the five ports of Goal, and
% checking on for its predicate. Goals and actions name module user: a
% call qualified with debugger would give its meta arguments that module.
advise_all(Goal) :-
    debugger:add_advice(user:Goal, call, user:log_port(call(Goal))),
    debugger:add_advice(user:Goal, exit, user:log_port(exit(Goal))),
    debugger:add_advice(user:Goal, redo, user:log_port(redo(Goal))),
    debugger:add_advice(user:Goal, fail, user:log_port(fail(Goal))),
    debugger:add_advice(user:Goal, done, user:log_port(done(Goal))),
    functor(Goal, N, A),
    debugger:check_advice(user:N/A).

% unadvise_all(+Goal): the advice of advise_all/1 and its checking gone.
unadvise_all(Goal) :-
    functor(Goal, N, A),
    debugger:nocheck_advice(user:N/A),
    debugger:remove_advice(user:Goal, call, user:log_port(call(Goal))),
    debugger:remove_advice(user:Goal, exit, user:log_port(exit(Goal))),
    debugger:remove_advice(user:Goal, redo, user:log_port(redo(Goal))),
    debugger:remove_advice(user:Goal, fail, user:log_port(fail(Goal))),
    debugger:remove_advice(user:Goal, done, user:log_port(done(Goal))).

% boxed(+Goal): Goal run in the debugger's box, as its trap runs it.
boxed(Goal) :-
    functor(Goal, N, A),
    find_or_create_procedure(N, A, user, P),
    debugger:debug_advice_trap(Goal, P, 0).
