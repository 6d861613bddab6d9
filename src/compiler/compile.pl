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
    split_last(Code0, Front, Last),
    Last == cut,
    !,
    Code = Front.
drop_final_cut(Code, Code).

% insert_heap_checks(+Tree0, -Tree): a check_heap item before the leaf at
% which the heap words pushed since the last call or check would pass 255.
insert_heap_checks(Tree0, Tree) :-
    heap_checks(Tree0, 0, _, Tree).

heap_checks([], W, W, []).
heap_checks([L|Ls], W0, W, Out) :-
    heap_check(L, Ls, W0, W, Out).

% heap_check(+Leaf, +Ls, +W0, -W, -Out): the leaf kinds of the code tree
% (goals.pl) are told apart by the first argument's index, without a
% choice point.
heap_check(alt(Bs), Ls, W0, W, [alt(CBs)|Rest]) :-
    branch_heap_checks(Bs, W0, Ws, CBs),
    max_list_of(Ws, W0, W1),
    heap_checks(Ls, W1, W, Rest).
heap_check(c(P), Ls, _, W, [c(P)|Rest]) :-
    heap_checks(Ls, 0, W, Rest).
heap_check(k(Mode, C), Ls, W0, W, Out) :-
    constant_words(Mode, C, K),
    heap_leaf(k(Mode, C), K, Ls, W0, W, Out).
heap_check(f(Mode, F), Ls, W0, W, Out) :-
    functor_words(F, K),
    heap_leaf(f(Mode, F), K, Ls, W0, W, Out).
heap_check(fl(F), Ls, W0, W, Out) :-
    functor_words(F, K),
    heap_leaf(fl(F), K, Ls, W0, W, Out).
heap_check(o(Mode, N), Ls, W0, W, Out) :-
    occurrence_words(Mode, K),
    heap_leaf(o(Mode, N), K, Ls, W0, W, Out).
heap_check(i(I), Ls, W0, W, Out) :-
    heap_leaf(i(I), 0, Ls, W0, W, Out).
heap_check(choice(L), Ls, W0, W, Out) :-
    heap_leaf(choice(L), 0, Ls, W0, W, Out).
heap_check(inline(Name), Ls, W0, W, Out) :-
    heap_leaf(inline(Name), 0, Ls, W0, W, Out).
heap_check(cut, Ls, W0, W, Out) :-
    heap_leaf(cut, 0, Ls, W0, W, Out).
heap_check(end(Name), Ls, W0, W, Out) :-
    heap_leaf(end(Name), 0, Ls, W0, W, Out).
heap_check(init(N), Ls, W0, W, Out) :-
    heap_leaf(init(N), 0, Ls, W0, W, Out).

% heap_leaf(+Leaf, +K, +Ls, +W0, -W, -Out): a leaf that pushes K words.
heap_leaf(L, K, Ls, W0, W, Out) :-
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

% functor_words(+F, -K): a structure's functor and argument cells.
functor_words(F, K) :-
    (   F = _/A
    ->  K is A + 1
    ;   K = 0
    ).

% occurrence_words(+Mode, -K): a variable cell written into a structure
% or put into a register.
occurrence_words(Mode, K) :-
    (   Mode == unify
    ->  K = 2
    ;   compound(Mode)
    ->  functor(Mode, Name, Arity),
        (   Name == put,
            Arity =:= 1
        ->  K = 2
        ;   K = 0
        )
    ;   K = 0
    ).

constant_words(Mode, C, K) :-
    (   float(C)
    ->  K0 = 3
    ;   integer(C),
        (   C < -268435456
        ;   C > 268435455
        )
    ->  K0 = 2
    ;   K0 = 0
    ),
    (   (   Mode == unify
        ;   Mode == unify_last
        )
    ->  K is K0 + 1
    ;   K = K0
    ).
