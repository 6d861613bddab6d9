% module_lookup.pl: the questions the meta-call asks of the module tables,
% answered without changing them: stripping module qualifiers, which
% module defines a name as seen from another, the meta-argument expansion
% of a goal, and the procedures of one name (for the undefined-procedure
% report).
%
% The tables are the dynamic facts of modsys_data: has_module_property/4,
% imports_module/2, imported/4, shadowed/4, module_name_expand/2 and
% user_module/1.
%
% Relies on the procedure enumeration stubs first_procedure_named/2,
% next_procedure_named/3 and procedure_name_arity_module/4, and on the stub
% import_tables_silent/3.

% strip_module(?T, +M0, -M, -G): the innermost module qualifier of T and the
% term inside it; M0 when T has none.
strip_module(T, M0, M, G) :-
    nonvar(T),
    T = M1:T1,
    !,
    strip_module(T1, M1, M, G).
strip_module(T, M, M, T).

% strip_bound_module(?T, +M0, -M, -G): as strip_module/4, stripping only
% qualifiers whose module is bound.
strip_bound_module(T, M0, M, G) :-
    nonvar(T),
    T = M1:T1,
    nonvar(M1),
    !,
    strip_bound_module(T1, M1, M, G).
strip_bound_module(T, M, M, T).

% system_module(?M), support_module(?M): the internal modules, in order.
system_module(system).
system_module(debugger).
system_module(foreign).
system_module(format).

support_module(modsys_data).
support_module(loader_data).
support_module(opstream_data).
support_module(saved_state_copy).
support_module(advice_data).

% imports(?Name, ?Arity, ?M, ?From): Name/Arity is visible in M from From:
% a built-in of From (visible everywhere), an export or stolen procedure of
% a module M imports whole and does not shadow, or a single import.
imports(N, A, _, From) :-
    modsys_data:has_module_property(N, A, From, built_in).
imports(N, A, M, From) :-
    modsys_data:imports_module(M, From),
    exported_or_stolen(N, A, From),
    \+ modsys_data:shadowed(N, A, M, From).
imports(N, A, M, From) :-
    modsys_data:imported(N, A, M, From),
    exported_or_stolen(N, A, From).

exported_or_stolen(N, A, From) :-
    modsys_data:has_module_property(N, A, From, P),
    exported_or_stolen_property(P),
    !.

exported_or_stolen_property(exported).
exported_or_stolen_property(stolen).

% resolve_import(+Name, +Arity, +M, -D): the module that defines Name/Arity
% as seen from M, following the import chain (first answers only). When
% the module data hold nothing about Name and nothing M imports from
% (the engine's import_tables_silent/3 looks at the three tables' keys),
% every lookup of imports/4 would fail: D is M at once.
resolve_import(N, A, M, D) :-
    (   atom(N),
        atom(M),
        import_tables_silent(N, M, 1)
    ->  D = M
    ;   resolve_import(N, A, M, D, [M])
    ).

resolve_import(N, A, M, D, Seen) :-
    imports(N, A, M, M2),
    M2 \== M,
    !,
    (   member_module(M2, Seen)
    ->  D = M2
    ;   resolve_import(N, A, M2, D, [M2|Seen])
    ).
resolve_import(_, _, M, M, _).

member_module(M, [M1|Ms]) :-
    (   M == M1
    ->  true
    ;   member_module(M, Ms)
    ).

% expand_meta_args(+G, +D, +M, +Vars, -G2): a goal called in context
% module M of a procedure of module D. When D declared a meta template for
% G's name and arity, each argument at a meta position (specifier : or a
% non-negative integer) is qualified M:Arg, unless it is already qualified
% or is one of the variables Vars. Other goals stay as they are.
expand_meta_args(G, D, M, Vars, G2) :-
    compound(G),
    functor(G, N, A),
    functor(Template, N, A),
    modsys_data:module_name_expand(Template, D),
    !,
    functor(G2, N, A),
    expand_args(1, A, G, Template, M, Vars, G2).
expand_meta_args(G, _, _, _, G).

expand_args(I, A, _, _, _, _, _) :-
    I > A,
    !.
expand_args(I, A, G, Template, M, Vars, G2) :-
    arg(I, G, X),
    arg(I, Template, Spec),
    arg(I, G2, Y),
    expanded_arg(Spec, X, M, Vars, Y),
    I1 is I + 1,
    expand_args(I1, A, G, Template, M, Vars, G2).

expanded_arg(Spec, X, M, Vars, M:X) :-
    meta_specifier(Spec),
    \+ qualified(X),
    \+ listed_variable(X, Vars),
    !.
expanded_arg(_, X, _, _, X).

meta_specifier(:) :-
    !.
meta_specifier(N) :-
    integer(N),
    N >= 0.

qualified(X) :-
    nonvar(X),
    X = _:_.

listed_variable(X, Vars) :-
    var(X),
    member_module(X, Vars).

% same_name_procedures(+N, +M, -Specs): the defined procedures named N, in
% the engine's order, as M would name them: N/A when M sees that very
% procedure or N/A is a built-in, D:(N/A) when its module D is a current
% module; import links and procedures without a kind are left out.
same_name_procedures(N, M, Specs) :-
    first_procedure_named(N, P),
    same_name_specs(P, N, M, Specs).

same_name_specs(0, _, _, []) :-
    !.
same_name_specs(P, N, M, Specs) :-
    procedure_name_arity_module(P, _, A, D),
    (   defined_not_link(P),
        same_name_spec(N, A, D, M, Spec)
    ->  Specs = [Spec|Rest]
    ;   Specs = Rest
    ),
    next_procedure_named(P, N, P1),
    same_name_specs(P1, N, M, Rest).

defined_not_link(P) :-
    Flags is unsigned_16_at(P + 8),
    Flags /\ 7 =\= 0,
    Flags /\ 64 =:= 0.

same_name_spec(N, A, D, M, N/A) :-
    resolve_import(N, A, M, D1),
    D1 == D,
    !.
same_name_spec(N, A, _, _, N/A) :-
    modsys_data:has_module_property(N, A, _, built_in),
    !.
same_name_spec(N, A, D, _, D:(N/A)) :-
    current_module_name(D).

% current_module_name(?M): M is user or a module of user code; an unbound M
% enumerates user first, then the user's modules (user is never noted
% among them, so a bound user is found once).
current_module_name(user).
current_module_name(D) :-
    modsys_data:user_module(D).
