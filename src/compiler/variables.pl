% Variable classification and register allocation over a clause's code
% tree (goals.pl). Every leaf gets a position (in code order) and a chunk
% number (chunks end at calls; disjunction branches keep counting, so a
% variable that lives across a call on any path is permanent). Variables
% are void (one occurrence), temporary (all in one chunk) or permanent.
% A variable first met inside a branch of a disjunction is made unbound
% before the disjunction when it is permanent, or when it is used after
% the disjunction and not met on every branch, so that no path reaches a
% use of a variable that was never made. Permanent variables are numbered
% by last occurrence from the end; temporaries get registers over their
% lifetimes. Relies on raise_exception/1.

% analyse(+Tree, +HeadArity, -Annotated, -Vars)
% Vars is a list of N-var(Class, Register, First, Last, FirstChunk,
% LastChunk) and Annotated the tree with at(Position, Chunk, Leaf) leaves.
analyse(Tree0, HeadArity, Annotated, Vars) :-
    annotate(Tree0, 0, 0, A0, _, _),
    classify(A0, Vars0),
    insert_initialisations(Tree0, A0, Vars0, Tree, Changed),
    (   Changed == yes
    ->  annotate(Tree, 0, 0, Annotated, _, _),
        classify(Annotated, Vars1)
    ;   Annotated = A0,
        Vars1 = Vars0
    ),
    number_permanents(Vars1, Vars2),
    allocate_temporaries(Annotated, HeadArity, Vars2, Vars).

% annotate(+Tree, +P0, +C0, -Annotated, -P, -C)
annotate([], P, C, [], P, C).
annotate([alt(Bs)|Ls], P0, C0, [alt(ABs, P0, P1)|As], P, C) :-
    !,
    reentry_step(Bs, Step),
    annotate_branches(Bs, P0, C0, Step, ABs, P1, C1),
    annotate(Ls, P1, C1, As, P, C).
annotate([L|Ls], P0, C0, [at(P0, C0, L)|As], P, C) :-
    P1 is P0 + 1,
    (   L = c(_)
    ->  C1 is C0 + 1
    ;   C1 = C0
    ),
    annotate(Ls, P1, C1, As, P, C).

% A later branch of a disjunction runs after backtracking, possibly long
% after the clause was left through the first branch: the argument
% registers hold other values by then (its choice point saves none). Such
% a branch begins a new chunk, so a variable that lives into it from before
% the disjunction is permanent. The else branch of an if-then-else and the
% handler of an exception frame are entered only before their choice point
% is cut, so they keep counting from the branch before.
annotate_branches([], P, C, _, [], P, C).
annotate_branches([B|Bs], P0, C0, Step, [AB|ABs], P, C) :-
    annotate(B, P0, C0, AB, P1, C1),
    (   Bs == []
    ->  C2 = C1
    ;   C2 is C1 + Step
    ),
    annotate_branches(Bs, P1, C2, Step, ABs, P, C).

% reentry_step(+Branches, -Step): 1 for a disjunction, whose choice point
% outlives its first branch; 0 for the constructs that cut it.
reentry_step([[choice(_)|First]|_], 1) :-
    \+ member(i('$'(cut_acc)), First),
    \+ member(i('$'(cut_choice_if_top, _)), First),
    !.
reentry_step(_, 0).

% occurrences(+Annotated, -Occs): occ(N, Position, Chunk) in code order.
occurrences(A, Occs) :-
    occurrences(A, Occs, []).

occurrences([], Os, Os).
occurrences([alt(Bs, _, _)|As], Os0, Os) :-
    !,
    branch_occurrences(Bs, Os0, Os1),
    occurrences(As, Os1, Os).
occurrences([at(P, C, L)|As], Os0, Os) :-
    leaf_variables(L, Ns),
    leaf_occurrences(Ns, P, C, Os0, Os1),
    occurrences(As, Os1, Os).

branch_occurrences([], Os, Os).
branch_occurrences([B|Bs], Os0, Os) :-
    occurrences(B, Os0, Os1),
    branch_occurrences(Bs, Os1, Os).

leaf_occurrences([], _, _, Os, Os).
leaf_occurrences([N|Ns], P, C, [occ(N, P, C)|Os0], Os) :-
    leaf_occurrences(Ns, P, C, Os0, Os).

% leaf_variables(+Leaf, -Ns): the variables a leaf uses, with the
% temporaries named by tv(T) registers.
leaf_variables(o(Mode, N), [N|Ts]) :-
    !,
    mode_temporaries(Mode, Ts).
leaf_variables(k(Mode, _), Ts) :-
    !,
    mode_temporaries(Mode, Ts).
leaf_variables(f(Mode, _), Ts) :-
    !,
    mode_temporaries(Mode, Ts).
leaf_variables(init(N), [N]) :-
    !.
leaf_variables(_, []).

mode_temporaries(get(tv(T)), [T]) :-
    !.
mode_temporaries(put(tv(T)), [T]) :-
    !.
mode_temporaries(_, []).

% classify(+Annotated, -Vars)
classify(A, Vars) :-
    occurrences(A, Occs),
    keyed_occurrences(Occs, Keyed),
    keysort(Keyed, Sorted0),
    unkeyed(Sorted0, Sorted),
    group_variables(Sorted, Vars).

% Occurrences keyed by variable; keysort keeps each variable's occurrences
% in code order.
keyed_occurrences([], []).
keyed_occurrences([O|Os], [N-O|Ks]) :-
    O = occ(N, _, _),
    keyed_occurrences(Os, Ks).

unkeyed([], []).
unkeyed([_-V|Ks], [V|Vs]) :-
    unkeyed(Ks, Vs).

group_variables([], []).
group_variables([occ(N, P, C)|Os], [N-var(Class, _, P, Last, C, LastChunk)|Vs]) :-
    last_of_variable(Os, N, P, C, Last, LastChunk, Count, Rest),
    variable_class(Count, C, LastChunk, Class),
    group_variables(Rest, Vs).

last_of_variable([occ(N, P, C)|Os], N, _, _, Last, LastChunk, Count, Rest) :-
    !,
    last_of_variable(Os, N, P, C, Last, LastChunk, Count0, Rest),
    Count is Count0 + 1.
last_of_variable(Os, _, P, C, P, C, 1, Os).

variable_class(1, _, _, void) :-
    !.
variable_class(_, C, C, temp) :-
    !.
variable_class(_, _, _, perm).

% insert_initialisations(+Tree, +Annotated, +Vars, -Tree1, -Changed): an
% init(N) leaf before each disjunction that needs one, at every depth; a
% variable is made unbound once, before the outermost disjunction that
% needs it.
insert_initialisations(Tree, Annotated, Vars, Tree1, Changed) :-
    initialise_in(Tree, Annotated, Vars, [], Tree1, no, Changed).

initialise_in([], [], _, _, [], Ch, Ch).
initialise_in([alt(Bs)|Ls], [alt(ABs, P0, P1)|As], Vars, Done, Out, Ch0, Ch) :-
    !,
    findall(N, ( needs_initialisation(N, ABs, P0, P1, Vars),
                 \+ in_list(N, Done) ), Ns0),
    sort(Ns0, Ns),
    init_leaves(Ns, Inits),
    (   Ns == []
    ->  Ch1 = Ch0
    ;   Ch1 = yes
    ),
    append(Ns, Done, Done1),
    initialise_branches(Bs, ABs, Vars, Done1, Bs1, Ch1, Ch2),
    append(Inits, [alt(Bs1)|Rest], Out),
    initialise_in(Ls, As, Vars, Done, Rest, Ch2, Ch).
initialise_in([L|Ls], [_|As], Vars, Done, [L|Rest], Ch0, Ch) :-
    initialise_in(Ls, As, Vars, Done, Rest, Ch0, Ch).

initialise_branches([], [], _, _, [], Ch, Ch).
initialise_branches([B|Bs], [AB|ABs], Vars, Done, [B1|Bs1], Ch0, Ch) :-
    initialise_in(B, AB, Vars, Done, B1, Ch0, Ch1),
    initialise_branches(Bs, ABs, Vars, Done, Bs1, Ch1, Ch).

init_leaves([], []).
init_leaves([N|Ns], [init(N)|Ls]) :-
    init_leaves(Ns, Ls).

needs_initialisation(N, ABs, P0, P1, Vars) :-
    member(N-var(Class, _, First, Last, _, _), Vars),
    First >= P0,
    First < P1,
    Class \== void,
    (   Class == perm
    ->  true
    ;   Last >= P1,
        \+ met_on_every_branch(ABs, N)
    ).

met_on_every_branch([], _).
met_on_every_branch([B|Bs], N) :-
    met_in(B, N),
    met_on_every_branch(Bs, N).

met_in([at(_, _, L)|_], N) :-
    leaf_variables(L, Ns),
    in_list(N, Ns),
    !.
met_in([alt(Bs, _, _)|_], N) :-
    met_on_every_branch(Bs, N),
    !.
met_in([_|As], N) :-
    met_in(As, N).

% number_permanents(+Vars0, -Vars): perm(K) registers, K from 1 for the
% variable whose last occurrence is latest.
number_permanents(Vars0, Vars) :-
    findall(Key-N, (member(N-var(perm, _, _, Last, _, _), Vars0), Key is -Last), Keyed),
    keysort(Keyed, Sorted),
    bind_permanents(Sorted, 1, Vars0),
    Vars = Vars0.

bind_permanents([], _, _).
bind_permanents([_-N|Ks], K, Vars) :-
    (   K > 255
    ->  raise_exception(representation_error(0, 0, bound(compiled_clause_perms, 255)))
    ;   true
    ),
    in_list(N-var(_, perm(K), _, _, _, _), Vars),
    K1 is K + 1,
    bind_permanents(Ks, K1, Vars).

% allocate_temporaries(+Annotated, +HeadArity, +Vars0, -Vars)
allocate_temporaries(Annotated, HeadArity, Vars0, Vars) :-
    flat_leaves(Annotated, Leaves),
    fixed_intervals(Leaves, Leaves, Fixed),
    chunk_bases(Leaves, HeadArity, Bases),
    findall(First-N, member(N-var(temp, _, First, _, _, _), Vars0), Keyed),
    keysort(Keyed, Order),
    variable_modes(Leaves, Modes),
    allocate_each(Order, Modes, Fixed, Bases, Vars0, []),
    bind_voids(Vars0),
    Vars = Vars0.

bind_voids([]).
bind_voids([_-var(Class, Reg, _, _, _, _)|Vs]) :-
    (   Class == void
    ->  Reg = void
    ;   true
    ),
    bind_voids(Vs).

flat_leaves(A, Ls) :-
    flat_leaves(A, Ls, []).

flat_leaves([], Ls, Ls).
flat_leaves([alt(Bs, _, _)|As], Ls0, Ls) :-
    !,
    flat_branches(Bs, Ls0, Ls1),
    flat_leaves(As, Ls1, Ls).
flat_leaves([L|As], [L|Ls0], Ls) :-
    flat_leaves(As, Ls0, Ls).

flat_branches([], Ls, Ls).
flat_branches([B|Bs], Ls0, Ls) :-
    flat_leaves(B, Ls0, Ls1),
    flat_branches(Bs, Ls1, Ls).

% fixed_intervals(+Leaves, +All, -Fixed): I-(Start-End) for argument
% register I: a head argument from the clause start to its get, a goal
% argument from its put to the call.
fixed_intervals([], _, []).
fixed_intervals([at(P, _, L)|Ls], All, Fixed) :-
    leaf_mode(L, Mode),
    fixed_interval(Mode, P, All, Fixed, Rest),
    !,
    fixed_intervals(Ls, All, Rest).
fixed_intervals([_|Ls], All, Fixed) :-
    fixed_intervals(Ls, All, Fixed).

leaf_mode(o(Mode, _), Mode).
leaf_mode(k(Mode, _), Mode).
leaf_mode(f(Mode, _), Mode).

fixed_interval(get(arg(I)), P, _, [I-(0-P)|Rest], Rest).
fixed_interval(put(arg(I)), P, All, [I-(P-End)|Rest], Rest) :-
    next_call(All, P, End).

next_call([at(Q, _, L)|_], P, Q) :-
    Q > P,
    reads_arguments(L),
    !.
next_call([_|Ls], P, Q) :-
    next_call(Ls, P, Q).
next_call([], P, P).

reads_arguments(c(_)).
reads_arguments(inline(_)).

% chunk_bases(+Leaves, +HeadArity, -Bases): Chunk-Base, the first register
% a temporary of the chunk may take when it has no argument register.
chunk_bases(Leaves, HeadArity, Bases) :-
    findall(C-A, (member(at(_, C, c(predicate(_, A, _))), Leaves)), CallArities),
    Bases = bases(HeadArity, CallArities).

chunk_base(bases(HeadArity, CallArities), C, Base) :-
    (   in_list(C-A, CallArities)
    ->  true
    ;   A = 0
    ),
    (   C =:= 0
    ->  Max is max(A, HeadArity)
    ;   Max = A
    ),
    Base is Max + 1.

allocate_each([], _, _, _, _, _).
allocate_each([_-N|Ns], Modes, Fixed, Bases, Vars, Taken) :-
    in_list(N-var(temp, temp(R), First, Last, Chunk, _), Vars),
    preferred_registers(Modes, N, Vars, Preferred),
    busy_registers(Fixed, Taken, First, Last, Busy),
    chunk_base(Bases, Chunk, Base),
    (   member(R, Preferred),
        \+ in_list(R, Busy)
    ->  true
    ;   lowest_free(Busy, Base, R)
    ),
    (   R > 512
    ->  raise_exception(representation_error(0, 0, bound(compiled_clause_temps, 512)))
    ;   true
    ),
    allocate_each(Ns, Modes, Fixed, Bases, Vars, [R-(First-Last)|Taken]).

% variable_modes(+Leaves, -Modes): N-Ms, the modes of every occurrence of
% each variable, keyed once so that allocation does not rescan the clause.
variable_modes(Leaves, Modes) :-
    findall(N-Mode, member(at(_, _, o(Mode, N)), Leaves), Pairs),
    keysort(Pairs, Sorted),
    group_modes(Sorted, Modes).

group_modes([], []).
group_modes([N-M|Ps], [N-[M|Ms]|Gs]) :-
    same_key(Ps, N, Ms, Rest),
    group_modes(Rest, Gs).

same_key([K-M|Ps], N, [M|Ms], Rest) :-
    K == N,
    !,
    same_key(Ps, N, Ms, Rest).
same_key(Ps, _, [], Ps).

modes_of(Modes, N, Ms) :-
    (   in_list(N-Ms0, Modes)
    ->  Ms = Ms0
    ;   Ms = []
    ).

% preferred_registers: the argument registers the variable is got from or
% put into, then the registers of the temporaries it moves to or from and
% the argument registers of those.
preferred_registers(Modes, N, Vars, Preferred) :-
    modes_of(Modes, N, Ms),
    findall(I, (member(M, Ms), argument_mode(M, I)), Args),
    findall(T, (member(M, Ms), partner_mode(M, T)), Partners1),
    findall(M2, (member(M2-M2s, Modes), member(M, M2s), partner_mode(M, N)), Partners2),
    append(Partners1, Partners2, Partners),
    findall(R, (member(P, Partners), in_list(P-var(_, Reg, _, _, _, _), Vars),
                nonvar(Reg), Reg = temp(R)), Ps),
    findall(I, (member(P, Partners), modes_of(Modes, P, PMs), member(M, PMs),
                argument_mode(M, I)), PArgs),
    append(Args, Ps, P1),
    append(P1, PArgs, Preferred).

argument_mode(get(arg(I)), I).
argument_mode(put(arg(I)), I).

partner_mode(get(tv(T)), T).
partner_mode(put(tv(T)), T).

% busy_registers: the registers in use at some point of First..Last.
busy_registers(Fixed, Taken, First, Last, Busy) :-
    findall(R, ( ( member(R-(S-E), Fixed) ; member(R-(S-E), Taken) ),
                 overlaps(S, E, First, Last) ), Rs),
    sort(Rs, Busy).

lowest_free(Busy, R0, R) :-
    (   in_list(R0, Busy)
    ->  R1 is R0 + 1,
        lowest_free(Busy, R1, R)
    ;   R = R0
    ).

overlaps(S1, E1, S2, E2) :-
    S1 < E2,
    S2 < E1.
