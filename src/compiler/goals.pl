% Goal compilation: a normalised body goal becomes a code tree, a list of
% leaves and alt(Branches) nodes (disjunctions, if-then-else and exception
% frames, each branch a list). Leaves:
%   o(Mode, N)     an occurrence of the clause variable '$var'(N)
%   k(Mode, C)     an atomic constant, f(Mode, F/A) a structure's functor,
%   fl(F/A)        a structure laid out in place as the last argument,
%   i(Item)        an instruction item or label(L),
%   c(Predicate)   a call (it ends a chunk), choice(L) a body choice point,
%   inline(Name)   an instruction that reads A1 and A2 like a call but
%                  does not end a chunk,
%   cut            a cut (neck or through the environment), end(Name).
% Modes: get(R), put(R) with R = arg(I) or tv(T) (the register of the
% compiler's temporary '$var'(T)), unify, afirst, alater, store, spill,
% test, cutload, save. Relies on terms.pl, arith.pl and the compatibility
% layer's resolve_called_predicate/4 and warn_at_position/1.

% body_code(+Body, +Module, -Code, +V0, -V): the code tree of a body in
% mode general; V0/V thread the next free variable number.
body_code(Body, Module, Code, V0, V) :-
    goal(Body, Module, general, Code, V0, V).

% inline_goal(+Goal): Goal compiles without a call.
inline_goal(G) :-
    var(G),
    !,
    fail.
inline_goal((A, B)) :-
    !,
    inline_goal(A),
    inline_goal(B).
inline_goal(M:G) :-
    !,
    atom(M),
    inline_goal(G).
inline_goal(G) :-
    type_test(G, _, Arg),
    !,
    is_clause_variable(Arg).
inline_goal(G) :-
    arith_inline(G),
    !.
inline_goal(G) :-
    term_comparison(G, _, _, _),
    !.
inline_goal(G) :-
    code_list_argument(G, G1),
    !,
    inline_goal(G1).
inline_goal(G) :-
    character_goal(G, Kind),
    !,
    character_inline(Kind).
inline_goal(G) :-
    always_inline(G).

character_inline(test(_)).
character_inline(plain(_)).
character_inline(input(_, C)) :-
    valid_result(C).
character_inline(output(C)) :-
    valid_expression(C).

always_inline(true).
always_inline(fail).
always_inline(!).
always_inline(_ = _).
always_inline('C'(_, _, _)).
always_inline('$Vantrel: !'(_)).
always_inline('$Vantrel: choice'(_)).

% character_goal(?Goal, ?Kind): the character I/O goals compiled as
% instructions on the current streams: a test (with a jumping form in a
% condition), an input whose character is the arithmetic result, an output
% of an evaluated character, or a plain instruction.
character_goal(at_end_of_file, test(at_end_of_file)).
character_goal(at_end_of_line, test(at_end_of_line)).
character_goal(get0(C), input(get0, C)).
character_goal(peek_char(C), input(peek_char, C)).
character_goal(put(C), output(C)).
character_goal(nl, plain(nl)).
character_goal(skip_line, plain(skip_line)).

% code_list_argument(+Goal, -Goal1): a character argument written as a
% one-element code list ("a") is the code itself.
code_list_argument(put([K]), put(K)) :-
    integer(K).
code_list_argument(put(S, [K]), put(S, K)) :-
    integer(K).
code_list_argument(skip([K]), skip(K)) :-
    integer(K).
code_list_argument(skip(S, [K]), skip(S, K)) :-
    integer(K).

internal_compare(E) :-
    nonvar(E),
    E = '$Vantrel: compare'(_, _).

is_clause_variable(X) :-
    nonvar(X),
    X = '$var'(_).

goal((A, B), M, Mode, Code, V0, V) :-
    !,
    goal(A, M, Mode, CA, V0, V1),
    goal(B, M, Mode, CB, V1, V),
    append(CA, CB, Code).
goal(on_exception(P, G, H), M, _, Code, V0, V) :-
    !,
    exception_frame(P, G, H, M, Code, V0, V).
goal((C -> T ; E), M, Mode, Code, V0, V) :-
    !,
    if_then_else(C, T, E, M, Mode, Code, V0, V).
goal((C -> T), M, Mode, Code, V0, V) :-
    !,
    if_then_else(C, T, fail, M, Mode, Code, V0, V).
goal((A ; B), M, evaluable(L), Code, V0, V) :-
    !,
    goal(A, M, evaluable(L1), CA, V0, V1),
    goal(B, M, evaluable(L), CB, V1, V),
    append(CA, [i('$'(jump, relative(End, _)))], BranchA),
    append([i(label(L1))|CB], [i('$'(jump, relative(End, _)))], BranchB),
    Code = [alt([BranchA, BranchB]), i(label(End))].
goal((A ; B), M, general, Code, V0, V) :-
    !,
    disjuncts((A ; B), Goals),
    disjunction(Goals, M, End, first, Branches, V0, V),
    Code = [alt(Branches), i(label(End))].
goal(true, _, _, [], V, V) :-
    !.
goal(fail, _, general, [i('$'(fail))], V, V) :-
    !.
goal(fail, _, evaluable(L), [i('$'(jump, relative(L, _)))], V, V) :-
    !.
goal(!, _, _, [cut], V, V) :-
    !.
goal(X = Y, _, _, Code, V0, V) :-
    !,
    unification(X, Y, Code, V0, V).
goal('C'(S, T, R), M, Mode, Code, V0, V) :-
    !,
    goal(S = [T|R], M, Mode, Code, V0, V).
goal(M:G, _, Mode, Code, V0, V) :-
    atom(M),
    nonvar(G),
    \+ G = '$var'(_),
    !,
    goal(G, M, Mode, Code, V0, V).
goal('$Vantrel: !'(S), _, _, [o(cutload, N), i('$'(cut_acc))], V, V) :-
    S = '$var'(N),
    !.
goal('$Vantrel: choice'(S), _, _, [i('$'(get_choice_value)), o(save, N)], V, V) :-
    S = '$var'(N),
    !.
goal('$Vantrel: restart', _, _, [i('$'(fail_hook_frame))], V, V) :-
    !.
goal(G, M, Mode, Code, V0, V) :-
    code_list_argument(G, G1),
    !,
    goal(G1, M, Mode, Code, V0, V).
goal(G, M, Mode, Code, V0, V) :-
    character_goal(G, Kind),
    !,
    character_code(Kind, G, M, Mode, Code, V0, V).
goal(G, _, Mode, Code, V0, V) :-
    term_comparison(G, A, B, Test),
    !,
    put_arguments(1, 2, f(A, B), Code, [inline(compare), i(Item)], V0, V),
    comparison_item(Mode, Test, Item).
goal(G, _, Mode, Code, V, V) :-
    type_test(G, Test, Arg),
    is_clause_variable(Arg),
    !,
    Arg = '$var'(N),
    test_item(Mode, Test, Item),
    Code = [o(test, N), i(Item)].
goal(G, M, Mode, Code, V0, V) :-
    arith_goal(G, Mode, Code0, V0, V1),
    !,
    (   Code0 == call
    ->  call_code(G, M, Code, V1, V)
    ;   Code0 == meta_call
    ->  call_code(call(G), M, Code, V1, V)
    ;   Code = Code0,
        V = V1
    ).
goal(G, M, _, Code, V0, V) :-
    callable(G),
    \+ G = '$var'(_),
    !,
    call_code(G, M, Code, V0, V).
goal(G, M, _, Code, V0, V) :-
    warn_at_position(non_callable_goal(G)),
    call_code(call(G), M, Code, V0, V).

% character_code(+Kind, +Goal, +M, +Mode, -Code, +V0, -V): a goal whose
% operand cannot be compiled inline is compiled as a call of call/1 (a
% call of the predicate itself would be turned back into the bare
% instruction by the clean-up).
character_code(test(Name), _, _, general, [i('$'(Name))], V, V).
character_code(test(Name), _, _, evaluable(L), [i('$'(Else, relative(L, _)))], V, V) :-
    name_concat(Name, '_else', Else).
character_code(plain(Name), _, _, _, [i('$'(Name))], V, V).
character_code(input(Name, C), G, M, _, Code, V0, V) :-
    result_code(C, C2, V0, V1, Ok),
    (   Ok == yes
    ->  Code = [i('$'(Name))|C2],
        V = V1
    ;   warn_at_position(invalid_arithmetic_goal(G)),
        call_code(call(G), M, Code, V0, V)
    ).
character_code(output(C), G, M, _, Code, V0, V) :-
    fold(C, F),
    (   expression_code(F, first, C1, V0, V1)
    ->  append(C1, [i('$'(put))], Code),
        V = V1
    ;   call_code(call(G), M, Code, V0, V)
    ).

% protected_call(+G, +M, -Call): G itself when it is one procedure call,
% else the system meta-call of M:G.
protected_call(G, _, Call) :-
    nonvar(G),
    G = M1:G1,
    atom(M1),
    !,
    protected_call(G1, M1, Call0),
    (   Call0 == G1
    ->  Call = G
    ;   Call = Call0
    ).
protected_call(G, _, G) :-
    procedure_call(G),
    !.
protected_call(G, M, debugger:'$Vantrel: call'(M:G)).

procedure_call(G) :-
    callable(G),
    \+ G = '$var'(_),
    \+ control_construct(G),
    \+ inline_goal(G),
    \+ arith_goal_form(G),
    functor(G, N, A),
    \+ inline_builtin(N, A, _),
    \+ compiler_form(N, A).

control_construct((_, _)).
control_construct((_ ; _)).
control_construct((_ -> _)).
control_construct(\+ _).
control_construct(on_exception(_, _, _)).
control_construct(_ : _).

arith_goal_form(_ is _).
arith_goal_form(assign(_, _)).
arith_goal_form(fetch_atom(_, _)).
arith_goal_form(store_atom(_, _)).

compiler_form('$Vantrel: !', 1).
compiler_form('$Vantrel: choice', 1).
compiler_form('$Vantrel: restart', 0).
compiler_form('C', 3).

% term_comparison(?Goal, ?A, ?B, ?Test): the standard-order comparisons,
% inline as compare (-1, 0 or 1 in the accumulator) and a test against 0.
term_comparison(A == B, A, B, arith_eq_zero).
term_comparison(A \== B, A, B, arith_ne_zero).
term_comparison(A @< B, A, B, arith_lt_zero).
term_comparison(A @>= B, A, B, arith_ge_zero).
term_comparison(A @> B, A, B, arith_gt_zero).
term_comparison(A @=< B, A, B, arith_le_zero).

test_item(general, Test, '$'(Test)).
test_item(evaluable(L), Test, '$'(Else, relative(L, _))) :-
    name_concat(Test, '_else', Else).

type_test(var(X), test_var, X).
type_test(nonvar(X), test_nonvar, X).
type_test(simple(X), test_simple, X).
type_test(compound(X), test_compound, X).
type_test(callable(X), test_callable, X).
type_test(atomic(X), test_atomic, X).
type_test(atom(X), test_atom, X).
type_test(number(X), test_number, X).
type_test(integer(X), test_integer, X).
type_test(float(X), test_float, X).
type_test(db_reference(X), test_db_reference, X).

% A call: the arguments put into A1..An, then the call leaf.
call_code(G, M, Code, V0, V) :-
    structure_functor(G, Name, Arity),
    put_arguments(1, Arity, G, Code, [c(Predicate)], V0, V),
    resolve_called_predicate(Name, Arity, M, Predicate).

put_arguments(I, N, _, Code, Code, V, V) :-
    I > N,
    !.
put_arguments(I, N, G, Code, Tail, V0, V) :-
    arg(I, G, A),
    term_code(put(arg(I)), A, Code, Code1, V0, V1),
    I1 is I + 1,
    put_arguments(I1, N, G, Code1, Tail, V1, V).

% X = Y: the left side is put into a fresh temporary, the right side is
% matched from it as a head argument would be; a variable goes right.
unification(X, Y, Code, V0, V) :-
    (   X = '$var'(_),
        \+ Y = '$var'(_)
    ->  L = Y,
        R = X
    ;   L = X,
        R = Y
    ),
    T = V0,
    V1 is V0 + 1,
    term_code(put(tv(T)), L, Code, Code1, V1, V2),
    term_code(get(tv(T)), R, Code1, [], V2, V).

disjuncts((A ; B), [A|Gs]) :-
    \+ A = (_ -> _),
    !,
    disjuncts(B, Gs).
disjuncts(G, [G]).

% disjunction(+Goals, +M, ?End, +Position, -Branches, +V0, -V): the first
% branch pushes the choice point, the middle ones retry, the last trusts.
disjunction([G], M, _, next(L), [Branch], V0, V) :-
    !,
    goal(G, M, general, C, V0, V),
    Branch = [i(label(L)), i('$'(trust_me, integer(0)))|C].
disjunction([G|Gs], M, End, Position, [Branch|Branches], V0, V) :-
    goal(G, M, general, C, V0, V1),
    branch_entry(Position, Next, Entry),
    append(C, [i('$'(jump, relative(End, _)))], C1),
    append(Entry, C1, Branch),
    disjunction(Gs, M, End, next(Next), Branches, V1, V).

branch_entry(first, Next, [choice(Next)]).
branch_entry(next(L), Next, [i(label(L)), i('$'(retry_me_else, relative(Next, _)))]).

if_then_else(true, T, _, M, Mode, Code, V0, V) :-
    !,
    goal(T, M, Mode, Code, V0, V).
if_then_else(fail, _, E, M, Mode, Code, V0, V) :-
    !,
    goal(E, M, Mode, Code, V0, V).
if_then_else(C, T, E, M, Mode, Code, V0, V) :-
    evaluable_condition(C),
    !,
    goal(C, M, evaluable(Else), CC, V0, V1),
    goal(T, M, Mode, CT, V1, V2),
    goal(E, M, Mode, CE, V2, V),
    append(CC, CT, C1),
    append(C1, [i('$'(jump, relative(End, _)))], BranchA),
    Code = [alt([BranchA, [i(label(Else))|CE]]), i(label(End))].
if_then_else(C, T, E, M, Mode, Code, V0, V) :-
    S = V0,
    V1 is V0 + 1,
    goal(C, M, general, CC, V1, V2),
    goal(T, M, Mode, CT, V2, V3),
    goal(E, M, Mode, CE, V3, V),
    append([choice(Else)|CC], [o(cutload, S), i('$'(cut_acc))|CT], C1),
    append(C1, [i('$'(jump, relative(End, _)))], BranchA),
    BranchB = [i(label(Else)), i('$'(trust_me, integer(0)))|CE],
    Code = [i('$'(get_choice_value)), o(save, S), alt([BranchA, BranchB]), i(label(End))].

% evaluable_condition(+C): C is made of inline tests only.
evaluable_condition(G) :-
    var(G),
    !,
    fail.
evaluable_condition((A, B)) :-
    !,
    evaluable_condition(A),
    evaluable_condition(B).
evaluable_condition((C -> T ; E)) :-
    !,
    evaluable_condition(C),
    evaluable_condition(T),
    evaluable_condition(E).
evaluable_condition((A ; B)) :-
    !,
    evaluable_condition(A),
    evaluable_condition(B).
evaluable_condition(true).
evaluable_condition(at_end_of_file).
evaluable_condition(at_end_of_line).
evaluable_condition(fail).
evaluable_condition(G) :-
    type_test(G, _, X),
    !,
    is_clause_variable(X).
evaluable_condition(G) :-
    arith_comparison(G, _, _, _),
    !.
evaluable_condition(G) :-
    term_comparison(G, _, _, _).

% The exception frame of on_exception(P, G, H). The engine's exception
% delivery takes a frame only for a raise inside the call that its commit
% follows, so a protected goal other than one procedure call is run as one
% call of the system meta-call.
exception_frame(P, G, H, M, Code, V0, V) :-
    S = V0,
    V1 is V0 + 1,
    protected_call(G, M, G1),
    goal(G1, M, general, CG, V1, V2),
    Handler = ('$Vantrel: error_code'(P) -> ('$Vantrel: !'('$var'(S)), H)
              ; '$Vantrel: look_for_handler'),
    goal(Handler, M, general, CH, V2, V),
    append([choice(Catch)|CG],
           [i('$'(cut_choice_if_top, relative(Catch, _))),
            i('$'(jump, relative(End, _)))], BranchA),
    BranchB = [i(label(Catch)), i('$'(pop_choice_fail))|CH],
    Code = [i('$'(get_choice_value)), o(save, S), alt([BranchA, BranchB]), i(label(End))].

% branch_last_calls(+Code0, +End, -Code): Code0 followed by end(End). When
% the clause deallocates its environment at the end and its body ends in a
% disjunction or an if-then-else, every branch that ends in a call gets an
% end(End) of its own in place of its jump to the construct's end: the
% call becomes a last call, made after the environment is given back, so
% that a loop written with its recursion in a branch runs in constant
% local stack. A branch that ends in another such construct is treated
% the same way, inside out. The label and end behind the construct stay
% only while some branch still reaches them. An exception frame keeps its
% branches: its handler runs inside the frame's own code.
branch_last_calls(Code0, deallocate_proceed, Code) :-
    ends_in_construct(Code0, Front, Bs, L),
    branch_ends(Bs, L, deallocate_proceed, Bs1, Any, All),
    Any == yes,
    !,
    construct_end(All, Front, Bs1, L, deallocate_proceed, Code).
branch_last_calls(Code0, End, Code) :-
    append(Code0, [end(End)], Code).

% ends_in_construct(+Code, -Front, -Branches, -L): Code is Front followed
% by a disjunction or if-then-else whose end is the label L.
ends_in_construct(Code, Front, Bs, L) :-
    split_last(Code, Front1, End),
    End = i(label(L)),
    split_last(Front1, Front, Construct),
    Construct = alt(Bs),
    !,
    \+ exception_frame_branches(Bs).

exception_frame_branches([First|_]) :-
    member(i('$'(cut_choice_if_top, _)), First),
    !.

% branch_ends(+Bs0, +L, +End, -Bs, -Any, -All): Any is yes when some branch
% got its own end, All when every branch did.
branch_ends([], _, _, [], no, yes).
branch_ends([B0|Bs0], L, End, [B|Bs], Any, All) :-
    branch_end(B0, L, End, B, Ended),
    branch_ends(Bs0, L, End, Bs, Any0, All0),
    (   Ended == yes
    ->  Any = yes,
        All = All0
    ;   Any = Any0,
        All = no
    ).

% branch_end(+B0, +L, +End, -B, -Ended): B0 without its jump to L, ended
% with end(End), when it ends in a call or in a construct of its own.
branch_end(B0, L, End, B, yes) :-
    without_jump(B0, L, Body),
    tail_end(Body, End, B),
    !.
branch_end(B, _, _, B, no).

without_jump(B0, L, Body) :-
    split_last(B0, Body, Last),
    Last = i('$'(jump, relative(L1, _))),
    L1 == L,
    !.
without_jump(B, _, B).

tail_end(Body, End, B) :-
    split_last(Body, _, Last),
    Last = c(_),
    !,
    append(Body, [end(End)], B).
tail_end(Body, End, B) :-
    ends_in_construct(Body, Front, Bs0, L),
    branch_ends(Bs0, L, End, Bs, yes, All),
    construct_end(All, Front, Bs, L, End, B).

construct_end(yes, Front, Bs, _, _, Code) :-
    append(Front, [alt(Bs)], Code).
construct_end(no, Front, Bs, L, End, Code) :-
    append(Front, [alt(Bs), i(label(L)), end(End)], Code).
