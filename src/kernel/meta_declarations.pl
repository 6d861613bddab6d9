% meta_declarations.pl: meta-predicate declarations: declaring templates
% for a module (from the loader's meta_predicate directives), looking them
% up (meta_predicate/3) and the head variables that stand at meta
% positions of a clause being converted (head_meta_vars/3).
%
% An argument specifier is ?, -, +, * (no meta argument), : or a
% non-negative integer (a meta argument, which is module-qualified).
%
% Relies on module_lookup.pl (resolve_import/4), modules.pl
% (is_built_in/2), assert_module/2, print_warning/1 and interpreter.pl
% (forget_call_targets/0: call/1 remembers whether a procedure is a meta
% predicate).

% meta_predicate(?M, +Template, ?Spec): Spec is the declaration of
% Template's name and arity as module M sees it (M unbound: the module
% where the name is a built-in).
meta_predicate(M, Template, Spec) :-
    callable(Template),
    functor(Template, N, A),
    functor(Spec, N, A),
    meta_module(M, N, A, D),
    modsys_data:module_name_expand(Spec, D).

meta_module(M, N, A, D) :-
    var(M),
    !,
    modsys_data:has_module_property(N, A, D, built_in),
    M = D.
meta_module(M, N, A, D) :-
    atom(M),
    resolve_import(N, A, M, D).

% declare_meta_predicates(+Templates, +M): each template of a
% meta_predicate directive (a template, a conjunction or a list of them)
% is declared for M; a bad one is warned about and skipped.
declare_meta_predicates(T, _) :-
    var(T),
    !,
    print_warning(instantiation_error(meta_predicate(T), 1)).
declare_meta_predicates((T1, T2), M) :-
    !,
    declare_meta_predicates(T1, M),
    declare_meta_predicates(T2, M).
declare_meta_predicates([], _) :-
    !.
declare_meta_predicates([T|Ts], M) :-
    !,
    declare_meta_predicates(T, M),
    declare_meta_predicates(Ts, M).
declare_meta_predicates(T, M) :-
    declare_meta_predicate(T, M).

declare_meta_predicate(T, _) :-
    \+ compound(T),
    !,
    print_warning(domain_error(meta_predicate(T), 1, compound, T, 0)).
declare_meta_predicate(T, _) :-
    bad_specifier(T, S),
    !,
    specifier_warning(S, T).
declare_meta_predicate(T, M) :-
    functor(T, N, A),
    functor(T0, N, A),
    modsys_data:module_name_expand(T0, M),
    !,
    print_warning(context_error(meta_predicate(T), before, meta_predicate(M:N/A))).
declare_meta_predicate(T, M) :-
    assert_module(module_name_expand(T, M), modsys_data),
    forget_call_targets.

bad_specifier(T, S) :-
    functor(T, _, A),
    bad_specifier(1, A, T, S).

bad_specifier(I, A, T, S) :-
    I =< A,
    arg(I, T, S0),
    (   \+ argument_specifier(S0)
    ->  S = S0
    ;   I1 is I + 1,
        bad_specifier(I1, A, T, S)
    ).

specifier_warning(S, T) :-
    var(S),
    !,
    print_warning(instantiation_error(meta_predicate(T), 1)).
specifier_warning(S, T) :-
    print_warning(domain_error(meta_predicate(T), 1, meta_predicate_argument_specifier, S, 0)).

% argument_specifier(?S)
argument_specifier(S) :-
    var(S),
    !,
    fail.
argument_specifier(?).
argument_specifier(-).
argument_specifier(+).
argument_specifier(*).
argument_specifier(:).
argument_specifier(N) :-
    integer(N),
    N >= 0.

% head_meta_vars(+Head, +M, -Vars): the variables at the meta positions
% of M's declaration for Head; a meta position holding a term that is not
% a variable nor M1:X is warned about.
head_meta_vars(Head, M, Vars) :-
    compound(Head),
    functor(Head, N, A),
    functor(T, N, A),
    modsys_data:module_name_expand(T, M),
    !,
    meta_vars(1, A, Head, T, Vars).
head_meta_vars(_, _, []).

meta_vars(I, A, _, _, []) :-
    I > A,
    !.
meta_vars(I, A, Head, T, Vars) :-
    arg(I, T, S),
    arg(I, Head, X),
    I1 is I + 1,
    (   meta_argument_specifier(S)
    ->  meta_position(X, I, Head, Vars, Rest)
    ;   Vars = Rest
    ),
    meta_vars(I1, A, Head, T, Rest).

meta_argument_specifier(:) :-
    !.
meta_argument_specifier(N) :-
    integer(N),
    N >= 0.

meta_position(X, _, _, [X|Rest], Rest) :-
    var(X),
    !.
meta_position(X, _, _, Rest, Rest) :-
    X = _:_,
    !.
meta_position(_, I, Head, Rest, Rest) :-
    print_warning(modules(cannot_match, I, Head)).
