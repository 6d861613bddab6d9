% modules.pl: which modules exist, the type-in module, and the lookups of
% procedures across modules that the database, the loader and the
% listener use: import chains, finding a procedure as a module sees it,
% the built-in test and the C entries the engine's VOF writer queries.
%
% The tables are the facts of modsys_data (module_data.pl). Reading them
% without change is module_lookup.pl's (strip_module/4, imports/4,
% resolve_import/4, current_module_name/1, system_module/1,
% support_module/1); this file adds the rest of the module questions.
%
% Relies on module_lookup.pl, on assert_module/2 and retractall_module/2
% (the database), check_atom_arg/3, development/0, print_warning/1, the
% editor's emacs_mode_line/0 (sent only under the editor, under_emacs/0),
% and the stubs find_procedure_ref/4, find_or_create_procedure/4,
% block_events/1 and unblock_events/1.

% current_module(?M): user first, then every module user code created.
current_module(M) :-
    var(M),
    !,
    current_module_name(M).
current_module(M) :-
    atom(M),
    !,
    current_module_name(M),
    !.
current_module(M) :-
    raise_exception(type_error(current_module(M), 1, atom, M)).

% current_module(?M, ?File): M was defined by loading File (newest first).
current_module(M, File) :-
    modsys_data:module_file(M, File, _, _).

% module(+M): M becomes the type-in module. A name that is not a current
% module (nor, in the development system, a system module) is warned
% about and made a module.
module(M) :-
    check_atom_arg(M, 1, module(M)),
    set_type_in_module(M).

set_type_in_module(M) :-
    type_in_module(M),
    !.
set_type_in_module(M) :-
    accept_type_in_module(M),
    block_events(1),
    retractall_module(type_in_mod(_), modsys_data),
    assert_module(type_in_mod(M), modsys_data),
    unblock_events(1),
    editor_mode_line.

accept_type_in_module(M) :-
    current_module_name(M),
    !.
accept_type_in_module(M) :-
    system_module(M),
    development,
    !.
accept_type_in_module(M) :-
    print_warning(modules(not_current(M))),
    ensure_user_module(M).

editor_mode_line :-
    (   under_emacs
    ->  emacs_mode_line
    ;   true
    ).

% type_in_module(?M): the type-in module; user when none was set.
type_in_module(M) :-
    modsys_data:type_in_mod(M0),
    !,
    M = M0.
type_in_module(user).

% ensure_user_module(+M): M is noted as a module of user code, unless it
% is user itself, an internal module, or noted already.
ensure_user_module(M) :-
    internal_or_known_module(M),
    !.
ensure_user_module(M) :-
    assert_module(user_module(M), modsys_data).

internal_or_known_module(user).
internal_or_known_module(M) :-
    system_module(M).
internal_or_known_module(M) :-
    support_module(M).
internal_or_known_module(M) :-
    modsys_data:user_module(M).

% current_export(?M, ?Name/Arity): M exports Name/Arity.
current_export(M, N/A) :-
    modsys_data:has_module_property(N, A, M, exported).

% current_meta(?M, ?Template): M declared the meta predicate Template.
current_meta(M, Template) :-
    modsys_data:module_name_expand(Template, M).

% is_built_in(?N, ?A): N/A is a built-in procedure of a module other than
% user.
is_built_in(N, A) :-
    modsys_data:has_module_property(N, A, M, built_in),
    M \== user,
    !.

% built_in_predicate(+N, +A): the work of the C entry the engine's
% profiler and VOF writer query.
built_in_predicate(N, A) :-
    is_built_in(N, A).

% import_chain(?N, ?A, ?M, ?D): D is a module on the import chain of
% N/A that starts at M (M itself first). With M unbound, M enumerates the
% current modules whose chain reaches D.
import_chain(N, A, M, D) :-
    nonvar(M),
    !,
    chain_module(N, A, M, [M], D).
import_chain(N, A, M, D) :-
    current_module_name(M),
    chain_module(N, A, M, [M], D1),
    D1 == D.

chain_module(_, _, M, _, M).
chain_module(N, A, M, Seen, D) :-
    imports(N, A, M, M2),
    M2 \== M,
    !,
    \+ member_module(M2, Seen),
    chain_module(N, A, M2, [M2|Seen], D).

% find_procedure(+N, +A, +M, -P): P is M's own procedure N/A.
find_procedure(N, A, M, P) :-
    find_procedure_ref(N, A, M, P),
    \+ zero(P).

% visible_procedure(+N, +A, +M, -P): the procedure N/A as M sees it.
visible_procedure(N, A, M, P) :-
    resolve_import(N, A, M, D),
    find_procedure(N, A, D, P).

% predicate(+N, +A, +M, -P): the procedure N/A as M sees it, made in the
% defining module when it does not exist yet.
predicate(N, A, M, P) :-
    resolve_import(N, A, M, D),
    find_or_create_procedure(N, A, D, P).

% system_or_development(+M): M may be shown: a module that is not a
% system module, or any module in the development system.
system_or_development(M) :-
    \+ system_module(M),
    !.
system_or_development(_) :-
    development.

% must_be_module_name(?M): M can name a module being defined; otherwise a
% warning and failure.
must_be_module_name(M) :-
    var(M),
    !,
    print_warning(instantiation_error(module(M, _), 1)),
    fail.
must_be_module_name(user) :-
    !,
    print_warning(domain_error(module(user, _), 1, not_user, user, 0)),
    fail.
must_be_module_name(M) :-
    atom(M),
    !.
must_be_module_name(M) :-
    print_warning(type_error(module(M, _), 1, atom, M)),
    fail.

% '$Vantrel: hide_module'(+M): M is no longer a current module.
'$Vantrel: hide_module'(M) :-
    retractall_module(user_module(M), modsys_data),
    retractall_module(module_file(M, _, _, _), modsys_data).

% module_file_index(+M, -Index): the source-file index of the file that
% defined M, else 0 (a C entry of the VOF writer).
module_file_index(M, Index) :-
    current_module(M, File),
    loader_data:source_file_index(File, _, _, Index0),
    !,
    Index = Index0.
module_file_index(_, 0).

% get_extra_index(-N): each extra file index a saved file must name (a
% C entry of the VOF writer).
get_extra_index(N) :-
    modsys_data:extra_file_index(N).

% flag_set(+Flags, +Bits), flag_clear(+Flags, +Bits): some (none) of Bits
% are set in a ProcFlags word.
flag_set(F, Bits) :-
    B is F /\ Bits,
    \+ zero(B).

flag_clear(F, Bits) :-
    B is F /\ Bits,
    zero(B).

% zero(?X): X is the integer 0, tested by unification.
zero(0).
