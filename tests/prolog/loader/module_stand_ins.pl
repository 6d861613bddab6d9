% module_stand_ins.pl: for the loader's test image only, the little of the
% module system the loader calls, for a system with the one module user.
% tests/prolog/CMakeLists.txt leaves this file out once the system's files
% define current_module/2.

current_module(user).

current_module(M, F) :-
    modsys_data:module_file(M, F, _, _).

is_built_in(_, _) :-
    fail.

find_procedure(N, A, M, P) :-
    find_procedure_ref(N, A, M, P),
    P =\= 0.

visible_procedure(N, A, M, P) :-
    find_procedure(N, A, M, P).

import_chain(_, _, M, M).

ensure_user_module(_).

name_clash(_, _, _, _, _) :-
    fail.

must_be_module_name(M) :-
    atom(M),
    M \== user.

define_module(M, _, _, File, Spec) :-
    retractall(modsys_data:module_file(M, _, _, _)),
    asserta(modsys_data:module_file(M, File, Spec, '')).

module_visible(_, _).

read_module_header(_, _, _, _) :-
    fail.

module_redefinable(_, _, _) :-
    fail.

vof_file_module(_, []).

import_module(_, _, _).
