% loader_state.pl: the loader's tables, its flags, the empty macro hooks,
% the load stack queries and the clean-up after an abort.
%
% The tables are dynamic procedures of the internal data modules, reached
% with module-qualified assert and retract. loader_data holds the
% loader's own records, advice_data the style-check records; the
% modsys_data tables below are those the loader writes (the module system
% reads them too). Everything else lives in system.
%
% Relies on the database (assert, retract, retractall of qualified terms),
% close/1 and the pseudo words of pseudo_words.pl.

:- module(loader_data, []).

:- dynamic loadcode_stack/5, loadcode_flags/5, loaded_by_file/6.
:- dynamic source_file_index/4, loading_file_in_module/3.
:- dynamic transient_file_in_module/3.
:- dynamic vof_file_contains/3, module_in_vof_file/3.
:- dynamic already_loading/5, declared_dynamic/2, declared_multifile/2.
:- dynamic wrong_module_error/4, (multifile)/2, brother_module1/2.
:- dynamic next_file_index/1, vof_decision/1.

:- module(advice_data, []).

:- dynamic dont_load_procedure/2, is_discontiguous/2.
:- dynamic multi_style_checking_off/3.

:- module(modsys_data, []).

:- dynamic file_in_module/3, module_file/4, nonmodule_file/3.
:- dynamic (initialization)/3, foreign_file_loaded/6.
:- dynamic extra_file_index/1, needs_reloading/1, one_is_enough/2.

:- module(system, []).

:- dynamic nested_cook/5.
:- dynamic multi_style_checking_off/3, pre_scanned_file/3.
:- dynamic source_position_cache/8.
:- dynamic '$if'/1.

% loading: load requests take the development system's load road.
loading.

% ---- the macro package's hooks ----------------------------------------------
% The shipped system has no macro package: development/0 has no clauses, so
% these are never reached; each answers as an empty package would. The file
% hook and the term hook fail: nothing is done before a file, and a term is
% used as read.

% macro_file_hook(+File, +RelSpec)
macro_file_hook(_, _) :-
    fail.
% macro_expand_hook(+Term, -Expanded, +FileIndex)
macro_expand_hook(_, _, _) :-
    fail.
load_macros_hook(_, _).
macro_let_hook(_).
macro_if_hook(_).
macro_endif_hook(_).

% The reclaim hooks, called around the reclaim of erased clauses: nothing
% to do in this system.
reclaim_hook(_).
reclaim_done_hook.

% ---- the load stack ------------------------------------------------------------

% loading_file(-File, -Stack): the file being loaded (user at the top
% level) and the load stack as a list of paths, newest first.
loading_file(File, Stack) :-
    findall(P, loader_data:loadcode_stack(P, _, _, _, _), Stack),
    (   Stack = [File|_]
    ->  true
    ;   File = user
    ).

% load_depth(-Depth): how many files are being loaded.
load_depth(Depth) :-
    findall(x, loader_data:loadcode_stack(_, _, _, _, _), L),
    length(L, Depth).

% current_load_directory(-Dir): the directory of the file being loaded,
% else ''.
current_load_directory(Dir) :-
    (   loader_data:loadcode_stack(_, _, Dir0, _, _)
    ->  Dir = Dir0
    ;   Dir = ''
    ).

% current_file_index(-Index): the file index of the file being read; 0
% when none is.
current_file_index(Index) :-
    (   loader_data:loadcode_flags(_, I, _, _, _)
    ->  Index = I
    ;   Index = 0
    ).

% ---- clause runs -----------------------------------------------------------------
% The procedure that received the previous clause of the file and how
% many clauses in a row it received (the clause number of singleton
% warnings); the procedure is 0 at the start of each file and after an
% abort. The two numbers live in the system words clause_run_procedure
% and clause_run_length: a consult changes them once a clause, which as a
% dynamic fact cost a retract and an assert (and a reclamation pass) each
% time.

% set_clause_run(+Pred, +Length)
set_clause_run(Pred, Length) :-
    assign(address_at(clause_run_procedure), Pred),
    assign(integer_at(clause_run_length), Length).

% clause_run(-Pred, -Length)
clause_run(Pred, Length) :-
    P is address_at(clause_run_procedure),
    L is integer_at(clause_run_length),
    Pred = P,
    Length = L.

% ---- the clean-up after an abort -----------------------------------------------

% loader_abort_cleanup: forgets every load in progress: the load context
% entries (their streams closed), the module entries of the files being
% loaded, the load stack and the per-file records.
loader_abort_cleanup :-
    abort_close_load_streams,
    abort_forget_module_loads,
    retractall(loader_data:loadcode_stack(_, _, _, _, _)),
    retractall(loader_data:already_loading(_, _, _, _, _)),
    retractall(loader_data:declared_dynamic(_, _)),
    retractall(loader_data:declared_multifile(_, _)),
    retractall(loader_data:wrong_module_error(_, _, _, _)),
    retractall('$if'(_)),
    retractall(advice_data:is_discontiguous(_, _)),
    retractall(advice_data:multi_style_checking_off(_, _, _)),
    retractall(advice_data:dont_load_procedure(_, _)),
    set_clause_run(0, 0).

abort_close_load_streams :-
    retract(loader_data:loadcode_flags(_, _, _, _, S)),
    abort_close_stream(S),
    fail.
abort_close_load_streams.

abort_close_stream(S) :-
    (   var(S)
    ->  true
    ;   user_stream_atom(S)
    ->  true
    ;   on_exception(_, close(S), true)
    ).

user_stream_atom(user).
user_stream_atom(user_input).
user_stream_atom(user_output).
user_stream_atom(user_error).

abort_forget_module_loads :-
    retract(loader_data:loading_file_in_module(F, M, _)),
    (   retract(modsys_data:file_in_module(F, M, _))
    ->  true
    ;   true
    ),
    retractall(loader_data:transient_file_in_module(F, M, _)),
    fail.
abort_forget_module_loads.
