% questions.pl: questions to the user. A question is a message term; its
% answer is one key, for the debugger's set optionally followed by a
% number. The user's query_hook/6 may answer in place of the terminal; the
% keys of each answer set come from the message file, or from the
% built-in table when it has none.
%
% End of file while the answer is read ends the question: the answer is
% yes for the top level's set (so that a pipe that ends after an answer
% ends the query), abort for every other set.
%
% Relies on generate_message_lines/3, print_message_guarded/3,
% print_message_lines/3 (messages.pl); format/3, flush_output/1, get0/2
% (io); set_debug_mode/2; emacs_before_read/1 and under_emacs/0 (the
% editor interface); on_exception/3 and raise_exception/1.

% ask(+Question, ?Answer)
ask(Question, Answer) :-
    var(Question),
    !,
    raise_exception(instantiation_error(ask(Question, Answer), 1)).
ask(Question, Answer) :-
    ask_defaults(Question, Set, Q, Help),
    !,
    ask(Set, Q, Help, Answer).

% ask_defaults(+Question, -Set, -Q, -Help)
ask_defaults(toplevel, toplevel, '', toplevel).
ask_defaults(name_clash(A, B, C, D), yes_no_proceed, name_clash(user, A, B, C, D),
             redefine_procedure_help).
ask_defaults(procedure_redefined(A, B, C, D), yes_no_proceed, procedure_redefined(A, B, C, D),
             redefine_procedure_help).
ask_defaults(module_redefined(A, B, C), yes_or_no, module_redefined(A, B, C), '').
ask_defaults(yes_or_no(Q), yes_or_no, Q, '').

% ask(+Set, +Question, +Help, ?Answer)
ask(Set, Question, Help, Answer) :-
    generate_message_lines(normal, Question, QLines),
    generate_message_lines(normal, Help, HLines),
    (   hook_answer(Set, Question, QLines, Help, HLines, A)
    ->  true
    ;   ask_user(Set, Question, QLines, Help, HLines, A)
    ),
    Answer = A.

hook_answer(Set, Question, QLines, Help, HLines, A) :-
    set_debug_mode(Old, 1),
    (   on_exception(E,
                     user:query_hook(Set, Question, QLines, Help, HLines, A),
                     hook_error(E, user:query_hook(Set, Question, QLines, Help, HLines, A)))
    ->  set_debug_mode(_, Old)
    ;   set_debug_mode(_, Old),
        fail
    ).

hook_error(E, Goal) :-
    print_message_guarded(normal, E, Goal),
    fail.

% ask_user(+Set, +Question, +QLines, +Help, +HLines, -Answer)
ask_user(Set, _, QLines, _, HLines, Answer) :-
    answer_set(Set, Prompt, Pairs),
    severity_prefix(help, _, Stream0),
    question_stream(Stream0, Stream),
    repeat,
        print_question_lines(QLines, Stream),
        print_prompt(Prompt, Stream),
        before_answer(Set),
        read_answer(Key, Number),
        (   Key == end_of_file
        ->  !,
            end_of_file_answer(Set, Answer)
        ;   answer_of(Pairs, Key, A)
        ->  !,
            set_answer(Set, A, Number, Answer)
        ;   print_message_lines(Stream, '', HLines),
            fail
        ).

question_stream(_, user_output) :-
    under_emacs,
    !.
question_stream(Stream, Stream).

% answer_set(+Set, -Prompt, -Pairs): the message file's keys, else the
% built-in ones.
answer_set(Set, Prompt, Pairs) :-
    set_debug_mode(Old, 1),
    (   on_exception(E,
                     'VU_messages':query_abbreviation(Set, Prompt, Pairs),
                     hook_error(E, 'VU_messages':query_abbreviation(Set, Prompt, Pairs)))
    ->  set_debug_mode(_, Old)
    ;   set_debug_mode(_, Old),
        fail
    ),
    !.
answer_set(Set, Prompt, Pairs) :-
    built_in_answer_set(Set, Prompt, Pairs).

built_in_answer_set(yes_or_no, '(y/n/a)', [yes-"yY", no-"nN", abort-"aA"]).
built_in_answer_set(toplevel, '', [yes-[10], no-";"]).
built_in_answer_set(yes_no_proceed, '(y,n,p,s,a, or ? for help)',
                    [yes-"yY", no-"nN", proceed-"pP", suppress-"sS", abort-"aA"]).
built_in_answer_set(debugger, '',
                    [abort-"aA", ancestors-"gG", break-"bB", command-"@",
                     creep-[10, 0'c, 0'C], debugging-"=", depth-"<", display-"dD",
                     fail-"fF", find-".", help-"hH?", leap-"lL", nonstop-"nN",
                     (nospy)-"-", print-"pP", quasi_skip-"qQ", raise-"eE", retry-"rR",
                     skip-"sS", (spy)-"+", unlock-"uU", write-"wW", zip-"zZ"]).

% print_question_lines(+Lines, +Stream): each line on a fresh line, no
% newline after the last.
print_question_lines([], _).
print_question_lines([Line|Lines], Stream) :-
    format(Stream, '~N', []),
    \+ \+ print_items(Line, Stream),
    print_question_lines(Lines, Stream).

print_prompt('', Stream) :-
    !,
    format(Stream, ' ', []),
    flush_output(Stream).
print_prompt(Prompt, Stream) :-
    format(Stream, ' ~w ', [Prompt]),
    flush_output(Stream).

% before_answer(+Set): the editor interface is told before the debugger's
% question is read.
before_answer(debugger) :-
    under_emacs,
    !,
    current_input(Old),
    set_input(user),
    emacs_before_read(at_debugger_prompt),
    set_input(Old).
before_answer(_).

answer_of([A-Keys|_], Key, A) :-
    member_code(Key, Keys),
    !.
answer_of([_|Pairs], Key, A) :-
    answer_of(Pairs, Key, A).

member_code(C, [C|_]) :-
    !.
member_code(C, [_|Cs]) :-
    member_code(C, Cs).

set_answer(debugger, A, N, A-N) :-
    !.
set_answer(_, A, _, A).

end_of_file_answer(toplevel, yes) :-
    !.
end_of_file_answer(debugger, abort-(-1)) :-
    !.
end_of_file_answer(_, abort).

% read_answer(-Key, -Number): the key of one line of user_input, folded to
% lower case, and the number typed after it (-1 when none). Blanks and
% control codes other than newline are skipped. Key is end_of_file when the
% input ends first.
read_answer(Key, Number) :-
    answer_code(C0),
    (   C0 < 0
    ->  Key = end_of_file,
        Number = -1
    ;   lower_key(C0, Key),
        (   C0 =:= 10
        ->  Number = -1
        ;   answer_number(Number)
        )
    ).

% answer_code(-C): the next code that is a newline, a printable code or
% the end of the input.
answer_code(C) :-
    get0(user_input, C0),
    (   skipped_code(C0)
    ->  answer_code(C)
    ;   C = C0
    ).

skipped_code(C) :-
    C >= 0,
    C =< 32,
    C =\= 10.
skipped_code(C) :-
    C >= 127.

lower_key(C, K) :-
    C >= 0'A,
    C =< 0'Z,
    !,
    K is C + 32.
lower_key(C, C).

% answer_number(-N): after the key: a newline gives -1; the first digit
% starts a number, after which the rest of the line is skipped.
answer_number(N) :-
    answer_code(C),
    (   C < 0
    ->  N = -1
    ;   C =:= 10
    ->  N = -1
    ;   C >= 0'0,
        C =< 0'9
    ->  digits(C, N)
    ;   answer_number(N)
    ).

digits(C, N) :-
    N0 is C - 0'0,
    more_digits(N0, N).

% A number past the largest integer stays at the largest integer: every
% digit is still read, so the rest of the line is skipped as usual.
more_digits(N0, N) :-
    get0(user_input, C),
    (   C >= 0'0,
        C =< 0'9
    ->  (   N0 > (2147483647 - (C - 0'0)) // 10
        ->  N1 = 2147483647
        ;   N1 is N0 * 10 + (C - 0'0)
        ),
        more_digits(N1, N)
    ;   N = N0,
        rest_of_line(C)
    ).

rest_of_line(C) :-
    (   C < 0
    ;   C =:= 10
    ),
    !.
rest_of_line(_) :-
    get0(user_input, C),
    rest_of_line(C).

% print_query_result(+M): message M for the top level: its lines on
% user_error, each on a fresh line, no newline after the last; flushed.
print_query_result(M) :-
    generate_message_lines(normal, M, Lines),
    print_question_lines(Lines, user_error),
    flush_output(user_error).
