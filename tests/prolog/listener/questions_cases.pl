% Questions answered by the user's query_hook/6 (listener/question_hook.pl).

case("the hook's answer is the answer", ask(yes_or_no(q), A), yields(A, [no])).
case("a bound answer succeeds only for the hook's answer", ask(yes_or_no(q), yes), fails).
case("ask/4 takes the hook's answer for its set", ask(yes_or_no, q, '', A), yields(A, [no])).
case("the top level's lines: the question '' has none",
     generate_message_lines(normal, '', L), yields(L, [[]])).
case("the answer keys of the top level come from the message file",
     answer_set(toplevel, P, Pairs), yields(P-Pairs, [''-[yes-[10], no-";"]])).
case("the debugger's keys are built in",
     ( answer_set(debugger, _, Pairs), answer_of(Pairs, 0'r, A) ), yields(A, [retry])).
case("a key outside the set has no answer",
     ( answer_set(toplevel, _, Pairs), answer_of(Pairs, 0'y, _) ), fails).
case("end of input answers yes at the top level", end_of_file_answer(toplevel, A), yields(A, [yes])).
case("end of input answers abort elsewhere", end_of_file_answer(yes_or_no, A), yields(A, [abort])).
case("end of input in the debugger answers abort without a number",
     end_of_file_answer(debugger, A), yields(A, [abort-(-1)])).
case("upper-case keys are folded", lower_key(0'Y, K), yields(K, [0'y])).
