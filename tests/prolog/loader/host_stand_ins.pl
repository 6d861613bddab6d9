% host_stand_ins.pl: for the loader's test image only, the term expansion,
% statistics and questions the loader calls. tests/prolog/CMakeLists.txt
% leaves this file out once the system's files define expand_term/2.

expand_term(T, T).

statistics(_, [0, 0]).

% ask(+Question, -Answer): the answer a test set with loader_answer/1,
% else yes.
ask(_, Answer) :-
    (   user:loader_answer(A)
    ->  Answer = A
    ;   Answer = yes
    ).
