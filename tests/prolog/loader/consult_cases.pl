% Consulting small fixture files (copied into loader_fixtures/ beside the
% test): replacement on reconsult, declarations, directives, multifile
% procedures and the load context. Warnings go through print_message/2.

:- dynamic loader_answer/1, lrun/2, lpos/2.

% answered(+Answer, +Name): Name consulted with Answer to every question.
answered(Answer, Name) :-
    assertz(loader_answer(Answer)),
    consulted(Name),
    retractall(loader_answer(_)).

% query_hook(+Set, +Question, +QLines, +Help, +HLines, -Answer): the
% system's questions take the answer a case set with loader_answer/1,
% else yes, so that no question waits for a terminal.
query_hook(_, _, _, _, _, Answer) :-
    (   loader_answer(A)
    ->  Answer = A
    ;   Answer = yes
    ).

fixture(Name, Path) :-
    atom_chars(Name, N),
    atom_chars('loader_fixtures/', D),
    append_chars(D, N, P),
    atom_chars(Path, P).

append_chars([], L, L).
append_chars([C|Cs], L, [C|Rs]) :-
    append_chars(Cs, L, Rs).

consulted(Name) :-
    fixture(Name, Path),
    consult(Path).

case("a consulted file defines its procedures", (consulted('facts.pl'), lp(X)), yields(X, [1, 2])).
case("reconsult replaces", (consulted('facts.pl'), consulted('facts.pl'), lp(X)), yields(X, [1, 2])).
case("consult without the suffix", (consulted(facts), lq(X)), yields(X, [a])).
case("an empty file loads nothing", consulted('empty.pl'), true).
case("the file is known as a source file", (consulted('facts.pl'), fixture('facts.pl', F), absolute_file_name(F, A), source_file(A)), true).
case("source_file/2 names the file of a procedure", (consulted('facts.pl'), source_file(lp(_), F), fixture('facts.pl', R), absolute_file_name(R, F)), true).
case("dynamic after clauses keeps the clauses", (consulted('dynamic_after.pl'), ld(X)), yields(X, [1, 2])).
case("a dynamic declaration makes the clauses dynamic", (consulted('dynamic.pl'), retract(ldyn(1)), ldyn(X)), yields(X, [2])).
case("failing and raising directives do not stop the load", (consulted('directives.pl'), ldone(A), lr(B)), yields(A-B, [yes-1])).
case("multifile clauses of two files", (consulted('multi_a.pl'), consulted('multi_b.pl'), lm(X)), yields(X, [1, 2])).
case("reconsulting one multifile file keeps the other", (consulted('multi_a.pl'), consulted('multi_b.pl'), consulted('multi_a.pl'), lm(X)), yields(X, [2, 1])).
case("a misplaced meta_predicate is not run", (consulted('meta.pl'), lmeta(x)), true).
case("the load context inside a directive", (consulted('context.pl'), lfile(F), fixture('context.pl', R), absolute_file_name(R, F)), true).
case("the clause run starts at 0 in each file and counts a procedure's clauses in a row",
     (retractall(lrun(_, _)), consulted('runs.pl'), consulted('runs.pl'), findall(W-N, lrun(W, N), L)),
     yields(L, [[start-(0-0), after_a-2, after_b-1, start-(0-0), after_a-2, after_b-1]])).
case("term_position inside a directive: its character count, line and line position",
     (retractall(lpos(_, _)), consulted('runs.pl'), lpos(directive, '$stream_position'(C, L, P, _, _))),
     yields(C-L-P, [213-9-2])).
case("initialization goals wait for run_initializations", (consulted('context.pl'), \+ linit(_), run_initializations, linit(X)), yields(X, [done])).
case("a missing file", (on_exception(E, consult('loader_fixtures/nothing_here'), true), E = existence_error(G, 0, file, A, errno(2)), atom(A)), yields(G, [consult('loader_fixtures/nothing_here')])).
case("a directory is no file", consult(loader_fixtures), raises(domain_error(consult(loader_fixtures), 0, proper_file, loader_fixtures, errno(1016)))).
case("a missing file with fileerrors off fails", (nofileerrors, (consult('loader_fixtures/nothing_here') -> R = loaded ; R = failed), fileerrors), yields(R, [failed])).
case("ensure_loaded loads once", (consulted('dynamic.pl'), retract(ldyn(1)), fixture('dynamic.pl', F), ensure_loaded(F), ldyn(X)), yields(X, [2])).
case("a text file named in full", (consulted('kind.txt'), ok), true).
case("a refused redefinition keeps the old clauses", (consulted('facts.pl'), answered(no, 'other.pl'), lp(X)), yields(X, [1, 2])).
case("proceed lets the other file redefine each procedure", (consulted('facts.pl'), answered(proceed, 'other.pl'), lp(X), lq(Y)), yields(X-Y, [3-b])).
case("suppress skips every procedure of the file", (consulted('facts.pl'), answered(suppress, 'other.pl'), lq(X)), yields(X, [a])).
