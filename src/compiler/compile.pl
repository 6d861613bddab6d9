% The clause compiler's entry: compile/3 turns one clause into its list of
% instruction items. The passes: head check, head code, body normalisation
% (normalise.pl), goal compilation and the environment decision
% (goals.pl) after meta-argument qualification (meta_args.pl), heap-check insertion, variable classification and register
% allocation (variables.pl), instruction choice (choose.pl) and clean-up
% (cleanup.pl). Relies on raise_exception/1.

% compile(+Clause, +Module, -Items): Items ends with the clause end
% '$'(clause_end, relative(0, _)). Fails when the clause cannot be
% compiled safely (a cut to an unbound variable); raises the head errors,
% the cut context error and the register limits.
compile(Clause, Module, Items) :-
    clause_parts(Clause, Head0, Body0),
    check_head(Clause, Head0),
    copy_term(Head0-Body0, Copy),
    escape_var_terms(Copy, Head1-Body1),
    bind_variables(Head1-Body1, 0, V0),
    normalise_body(Body1, Body2),
    qualify_meta_calls(Head1, Body2, Module, Body),
    structure_functor(Head1, _, Arity),
    head_code(Head1, HeadCode, V0, V1),
    body_code(Body, Module, BodyCode0, V1, _),
    environment(Body, End, Env),
    end_of_body(End, BodyCode0, BodyCode),
    environment_start(Env, HeadCode, Tree1),
    append(Tree1, BodyCode, Tree0),
    insert_heap_checks(Tree0, Tree),
    analyse(Tree, Arity, Annotated, Vars),
    choose_items(Annotated, Vars, Items0),
    clean_up(Items0, Items),
    !.

clause_parts(Clause, _, _) :-
    var(Clause),
    !,
    raise_exception(instantiation_error(compile(Clause), 1)).
clause_parts((H :- B), H, B) :-
    !.
clause_parts(H, H, true).

check_head(Clause, H) :-
    var(H),
    !,
    raise_exception(instantiation_error(compile(Clause), 1)).
check_head(Clause, H) :-
    \+ callable(H),
    !,
    raise_exception(type_error(compile(Clause), 1, callable, H)).
check_head(_, _).

% head_code(+Head, -Code, +V0, -V): get occurrences of the arguments.
head_code(Head, Code, V0, V) :-
    structure_functor(Head, _, Arity),
    head_arguments(1, Arity, Head, Code, V0, V).

head_arguments(I, N, _, [], V, V) :-
    I > N,
    !.
head_arguments(I, N, Head, Code, V0, V) :-
    arg(I, Head, A),
    term_code(get(arg(I)), A, Code, Code1, V0, V1),
    I1 is I + 1,
    head_arguments(I1, N, Head, Code1, V1, V).

% environment(+Body, -End, -Env): how the clause ends and whether it
% allocates an environment.
environment(Body, neck_cut_proceed, none) :-
    inline_goal(Body),
    ends_with_cut(Body),
    !.
environment(Body, proceed, none) :-
    \+ contains_control(Body),
    all_but_last_inline(Body),
    !.
environment(_, deallocate_proceed, allocate).

ends_with_cut((_, B)) :-
    !,
    ends_with_cut(B).
ends_with_cut(_:G) :-
    !,
    nonvar(G),
    ends_with_cut(G).
ends_with_cut(!).

contains_control(G) :-
    var(G),
    !,
    fail.
contains_control((A, B)) :-
    !,
    (   contains_control(A)
    ->  true
    ;   contains_control(B)
    ).
contains_control((_ ; _)).
contains_control((_ -> _)).
contains_control(on_exception(_, _, _)).
contains_control(_ =.. _).
contains_control(_ is E) :-
    internal_compare(E).
contains_control(_:G) :-
    contains_control(G).

all_but_last_inline((A, B)) :-
    !,
    inline_goal(A),
    all_but_last_inline(B).
all_but_last_inline(_).

end_of_body(neck_cut_proceed, Code0, Code) :-
    !,
    drop_final_cut(Code0, Code1),
    append(Code1, [cut, end(proceed)], Code).
end_of_body(End, Code0, Code) :-
    branch_last_calls(Code0, End, Code).

environment_start(none, Code, Code).
environment_start(allocate, Code, [i('$'(allocate))|Code]).

drop_final_cut(Code0, Code) :-
    append(Code, [cut], Code0),
    !.
drop_final_cut(Code, Code).

% insert_heap_checks(+Tree0, -Tree): a check_heap item before the leaf at
% which the heap words pushed since the last call or check would pass 255.
insert_heap_checks(Tree0, Tree) :-
    heap_checks(Tree0, 0, _, Tree).

heap_checks([], W, W, []).
heap_checks([alt(Bs)|Ls], W0, W, [alt(CBs)|Rest]) :-
    !,
    branch_heap_checks(Bs, W0, Ws, CBs),
    max_list_of(Ws, W0, W1),
    heap_checks(Ls, W1, W, Rest).
heap_checks([c(P)|Ls], _, W, [c(P)|Rest]) :-
    !,
    heap_checks(Ls, 0, W, Rest).
heap_checks([L|Ls], W0, W, Out) :-
    leaf_heap_words(L, K),
    W1 is W0 + K,
    (   W1 > 255
    ->  Out = [i('$'(check_heap)), L|Rest],
        heap_checks(Ls, K, W, Rest)
    ;   Out = [L|Rest],
        heap_checks(Ls, W1, W, Rest)
    ).

branch_heap_checks([], _, [], []).
branch_heap_checks([B|Bs], W0, [W|Ws], [CB|CBs]) :-
    heap_checks(B, W0, W, CB),
    branch_heap_checks(Bs, W0, Ws, CBs).

max_list_of([], M, M).
max_list_of([W|Ws], M0, M) :-
    M1 is max(W, M0),
    max_list_of(Ws, M1, M).

leaf_heap_words(k(Mode, C), K) :-
    !,
    constant_words(Mode, C, K).
leaf_heap_words(f(_, _/A), K) :-
    !,
    K is A + 1.
leaf_heap_words(fl(_/A), K) :-
    !,
    K is A + 1.
leaf_heap_words(o(unify, _), 2) :-
    !.
leaf_heap_words(o(put(_), _), 2) :-
    !.
leaf_heap_words(_, 0).

constant_words(Mode, C, K) :-
    (   float(C)
    ->  K0 = 3
    ;   boxed_constant(C)
    ->  K0 = 2
    ;   K0 = 0
    ),
    (   in_structure(Mode)
    ->  K is K0 + 1
    ;   K = K0
    ).

in_structure(unify).
in_structure(unify_last).
