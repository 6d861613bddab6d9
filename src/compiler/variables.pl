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
    annotate(Tree0, 0, 0, A0, _, _, Occs0, []),
    classify_variables(Occs0, Vars0, Groups0),
    insert_initialisations(Tree0, A0, Vars0, Tree, Changed),
    (   Changed == yes
    ->  annotate(Tree, 0, 0, Annotated, _, _, Occs, []),
        classify_variables(Occs, Vars1, Groups)
    ;   Annotated = A0,
        Vars1 = Vars0,
        Groups = Groups0
    ),
    number_permanents(Vars1, Vars2),
    allocate_temporaries(Annotated, HeadArity, Vars2, Groups, Vars).

% annotate(+Tree, +P0, +C0, -Annotated, -P, -C, -Occs0, ?Occs): Occs0..Occs
% holds N-at(Position, Chunk, Mode) for each occurrence of variable N, in
% code order; Mode is o(M) where the leaf is o(M, N), x where the leaf
% names N otherwise (a temporary of its mode, an initialisation). The
% occurrences are gathered in the same walk that numbers the leaves.
annotate([], P, C, [], P, C, Os, Os).
annotate([L|Ls], P0, C0, As, P, C, Os0, Os) :-
    annotate_node(L, L, Ls, P0, C0, As, P, C, Os0, Os).

% annotate_node(+Node, +Node, +Ls, +P0, +C0, -As, -P, -C, -Os0, ?Os): the
% node's kind (the first argument, indexed: each kind of leaf of
% goals.pl has its clause) decides without a choice point; the second
% argument is the node itself, kept as it is in the annotated tree.
annotate_node(alt(Bs), _, Ls, P0, C0, [alt(ABs, P0, P1)|As], P, C, Os0, Os) :-
    reentry_step(Bs, Step),
    annotate_branches(Bs, P0, C0, Step, ABs, P1, C1, Os0, Os1),
    annotate(Ls, P1, C1, As, P, C, Os1, Os).
annotate_node(o(Mode, N), L, Ls, P0, C0, [at(P0, C0, L)|As], P, C,
              [N-at(P0, C0, o(Mode))|Os0], Os) :-
    mode_occurrence(Mode, P0, C0, Os0, Os1),
    P1 is P0 + 1,
    annotate(Ls, P1, C0, As, P, C, Os1, Os).
annotate_node(k(Mode, _), L, Ls, P0, C0, [at(P0, C0, L)|As], P, C, Os0, Os) :-
    mode_occurrence(Mode, P0, C0, Os0, Os1),
    P1 is P0 + 1,
    annotate(Ls, P1, C0, As, P, C, Os1, Os).
annotate_node(f(Mode, _), L, Ls, P0, C0, [at(P0, C0, L)|As], P, C, Os0, Os) :-
    mode_occurrence(Mode, P0, C0, Os0, Os1),
    P1 is P0 + 1,
    annotate(Ls, P1, C0, As, P, C, Os1, Os).
annotate_node(init(N), L, Ls, P0, C0, [at(P0, C0, L)|As], P, C, [N-at(P0, C0, x)|Os0], Os) :-
    P1 is P0 + 1,
    annotate(Ls, P1, C0, As, P, C, Os0, Os).
annotate_node(c(_), L, Ls, P0, C0, [at(P0, C0, L)|As], P, C, Os0, Os) :-
    P1 is P0 + 1,
    C1 is C0 + 1,
    annotate(Ls, P1, C1, As, P, C, Os0, Os).
annotate_node(fl(_), L, Ls, P0, C0, [at(P0, C0, L)|As], P, C, Os0, Os) :-
    P1 is P0 + 1,
    annotate(Ls, P1, C0, As, P, C, Os0, Os).
annotate_node(i(_), L, Ls, P0, C0, [at(P0, C0, L)|As], P, C, Os0, Os) :-
    P1 is P0 + 1,
    annotate(Ls, P1, C0, As, P, C, Os0, Os).
annotate_node(choice(_), L, Ls, P0, C0, [at(P0, C0, L)|As], P, C, Os0, Os) :-
    P1 is P0 + 1,
    annotate(Ls, P1, C0, As, P, C, Os0, Os).
annotate_node(inline(_), L, Ls, P0, C0, [at(P0, C0, L)|As], P, C, Os0, Os) :-
    P1 is P0 + 1,
    annotate(Ls, P1, C0, As, P, C, Os0, Os).
annotate_node(cut, L, Ls, P0, C0, [at(P0, C0, L)|As], P, C, Os0, Os) :-
    P1 is P0 + 1,
    annotate(Ls, P1, C0, As, P, C, Os0, Os).
annotate_node(end(_), L, Ls, P0, C0, [at(P0, C0, L)|As], P, C, Os0, Os) :-
    P1 is P0 + 1,
    annotate(Ls, P1, C0, As, P, C, Os0, Os).

% A later branch of a disjunction runs after backtracking, possibly long
% after the clause was left through the first branch: the argument
% registers hold other values by then (its choice point saves none). Such
% a branch begins a new chunk, so a variable that lives into it from before
% the disjunction is permanent. The else branch of an if-then-else and the
% handler of an exception frame are entered only before their choice point
% is cut, so they keep counting from the branch before.
annotate_branches([], P, C, _, [], P, C, Os, Os).
annotate_branches([B|Bs], P0, C0, Step, [AB|ABs], P, C, Os0, Os) :-
    annotate(B, P0, C0, AB, P1, C1, Os0, Os1),
    (   Bs == []
    ->  C2 = C1
    ;   C2 is C1 + Step
    ),
    annotate_branches(Bs, P1, C2, Step, ABs, P, C, Os1, Os).

% reentry_step(+Branches, -Step): 1 for a disjunction, whose choice point
% outlives its first branch; 0 for the constructs that cut it.
reentry_step([[choice(_)|First]|_], 1) :-
    \+ member(i('$'(cut_acc)), First),
    \+ member(i('$'(cut_choice_if_top, _)), First),
    !.
reentry_step(_, 0).

% The occurrences of a leaf are those of the variables that
% leaf_variables/2 gives for it; the variable of an o(Mode, N) leaf takes
% the leaf's mode. mode_occurrence(+Mode, +P, +C, -Os0, ?Os): the
% temporary that a get(tv(T)) or put(tv(T)) mode names (the only compound
% modes are get(R) and put(R), R an arg(I) or tv(T) register).
mode_occurrence(Mode, P, C, Os0, Os) :-
    (   compound(Mode)
    ->  register_mode_occurrence(Mode, P, C, Os0, Os)
    ;   Os0 = Os
    ).

register_mode_occurrence(get(R), P, C, Os0, Os) :-
    register_occurrence(R, P, C, Os0, Os).
register_mode_occurrence(put(R), P, C, Os0, Os) :-
    register_occurrence(R, P, C, Os0, Os).

register_occurrence(tv(T), P, C, [T-at(P, C, x)|Os], Os).
register_occurrence(arg(_), _, _, Os, Os).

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

% classify_variables(+Occs, -Vars, -Groups): the occurrences are keyed by
% variable; keysort keeps each variable's occurrences in code order.
% Groups holds N-Ms for each variable, Ms the modes of its own o(Mode, N)
% leaves in code order (register allocation prefers the registers they
% name); one grouping gives both.
classify_variables(Occs, Vars, Groups) :-
    keysort_small_keys(Occs, Sorted),
    group_variables(Sorted, Vars, Groups).

group_variables([], [], []).
group_variables([N-at(P, C, M)|Os], [N-var(Class, _, P, Last, C, LastChunk)|Vs],
                [N-Ms|Gs]) :-
    own_mode(M, Ms, Ms1),
    last_of_variable(Os, N, P, C, Last, LastChunk, Count, Ms1, Rest),
    variable_class(Count, C, LastChunk, Class),
    group_variables(Rest, Vs, Gs).

last_of_variable([N-at(P, C, M)|Os], N, _, _, Last, LastChunk, Count, Ms0, Rest) :-
    !,
    own_mode(M, Ms0, Ms1),
    last_of_variable(Os, N, P, C, Last, LastChunk, Count0, Ms1, Rest),
    Count is Count0 + 1.
last_of_variable(Os, _, P, C, P, C, 1, [], Os).

own_mode(o(Mode), [Mode|Ms], Ms) :-
    !.
own_mode(_, Ms, Ms).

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
initialise_in([L|Ls], [A|As], Vars, Done, Out, Ch0, Ch) :-
    initialise_node(A, L, Ls, As, Vars, Done, Out, Ch0, Ch).

% initialise_node(+Annotated, +Node, ...): the annotated node (alt/3 or
% at/3) is indexed.
initialise_node(alt(ABs, P0, P1), alt(Bs), Ls, As, Vars, Done, Out, Ch0, Ch) :-
    initialisations_needed(Vars, ABs, P0, P1, Done, Ns0),
    (   Ns0 == []
    ->  Ns = [],
        Ch1 = Ch0
    ;   sort_small_keys(Ns0, Ns),
        Ch1 = yes
    ),
    init_leaves(Ns, Inits),
    append(Ns, Done, Done1),
    initialise_branches(Bs, ABs, Vars, Done1, Bs1, Ch1, Ch2),
    append(Inits, [alt(Bs1)|Rest], Out),
    initialise_in(Ls, As, Vars, Done, Rest, Ch2, Ch).
initialise_node(at(_, _, _), L, Ls, As, Vars, Done, [L|Rest], Ch0, Ch) :-
    initialise_in(Ls, As, Vars, Done, Rest, Ch0, Ch).

initialise_branches([], [], _, _, [], Ch, Ch).
initialise_branches([B|Bs], [AB|ABs], Vars, Done, [B1|Bs1], Ch0, Ch) :-
    initialise_in(B, AB, Vars, Done, B1, Ch0, Ch1),
    initialise_branches(Bs, ABs, Vars, Done, Bs1, Ch1, Ch).

init_leaves([], []).
init_leaves([N|Ns], [init(N)|Ls]) :-
    init_leaves(Ns, Ls).

% initialisations_needed(+Vars, +ABs, +P0, +P1, +Done, -Ns): the variables
% (not in Done) that the disjunction ABs, at positions P0..P1, needs made
% unbound before it. The compiler's inner loops are written as plain
% recursions: a findall/3 costs several times as much in the system.
initialisations_needed([], _, _, _, _, []).
initialisations_needed([N-V|Vars], ABs, P0, P1, Done, Ns) :-
    (   needs_initialisation(V, N, ABs, P0, P1),
        \+ in_list(N, Done)
    ->  Ns = [N|Ns1]
    ;   Ns = Ns1
    ),
    initialisations_needed(Vars, ABs, P0, P1, Done, Ns1).

needs_initialisation(var(Class, _, First, Last, _, _), N, ABs, P0, P1) :-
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
% variable whose last occurrence is latest. Each key carries the
% variable's own record, so that numbering binds it directly: looking each
% one up in Vars cost time in the square of the clause's variables.
number_permanents(Vars0, Vars) :-
    permanents_by_last(Vars0, Keyed),
    (   Keyed == []
    ->  true
    ;   keysort(Keyed, Sorted),
        bind_permanents(Sorted, 1)
    ),
    Vars = Vars0.

permanents_by_last([], []).
permanents_by_last([_-V|Vs], Keyed) :-
    V = var(Class, _, _, Last, _, _),
    (   Class == perm
    ->  Key is -Last,
        Keyed = [Key-V|Keyed1]
    ;   Keyed = Keyed1
    ),
    permanents_by_last(Vs, Keyed1).

bind_permanents([], _).
bind_permanents([_-var(_, Reg, _, _, _, _)|Ks], K) :-
    (   K > 255
    ->  raise_exception(representation_error(0, 0, bound(compiled_clause_perms, 255)))
    ;   true
    ),
    Reg = perm(K),
    K1 is K + 1,
    bind_permanents(Ks, K1).

% allocate_temporaries(+Annotated, +HeadArity, +Vars0, +Groups, -Vars)
allocate_temporaries(Annotated, HeadArity, Vars0, Groups, Vars) :-
    temporaries_by_first(Vars0, Keyed),
    (   Keyed == []
    ->  true
    ;   flat_leaves(Annotated, Leaves),
        fixed_intervals(Leaves, Fixed),
        chunk_bases(Leaves, HeadArity, Bases),
        keysort(Keyed, Order),
        group_moves(Groups, Moves, []),
        key_table(Groups, ModeTable),
        key_table(Vars0, VarTable),
        allocate_each(Order, modes(ModeTable, Moves), Fixed, Bases, VarTable, [])
    ),
    bind_voids(Vars0),
    Vars = Vars0.

% temporaries_by_first(+Vars, -Keyed): First-(N-Var) for each temporary,
% the variable's record with it.
temporaries_by_first([], []).
temporaries_by_first([NV|Vs], Keyed) :-
    NV = _-var(Class, _, First, _, _, _),
    (   Class == temp
    ->  Keyed = [First-NV|Keyed1]
    ;   Keyed = Keyed1
    ),
    temporaries_by_first(Vs, Keyed1).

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
flat_leaves([A|As], Ls0, Ls) :-
    flat_node(A, As, Ls0, Ls).

flat_node(alt(Bs, _, _), As, Ls0, Ls) :-
    flat_branches(Bs, Ls0, Ls1),
    flat_leaves(As, Ls1, Ls).
flat_node(at(P, C, L), As, [at(P, C, L)|Ls0], Ls) :-
    flat_leaves(As, Ls0, Ls).

flat_branches([], Ls, Ls).
flat_branches([B|Bs], Ls0, Ls) :-
    flat_leaves(B, Ls0, Ls1),
    flat_branches(Bs, Ls1, Ls).

% fixed_intervals(+Leaves, -Fixed): I-(Start-End) for argument register
% I: a head argument from the clause start to its get, a goal argument
% from its put to the call. The leaves are in position order, so the call
% that ends a put's interval lies among the leaves after it.
fixed_intervals([], []).
fixed_intervals([at(P, _, L)|Ls], Fixed) :-
    leaf_fixed(L, P, Ls, Fixed, Rest),
    fixed_intervals(Ls, Rest).

% leaf_fixed(+Leaf, +P, +Later, -Fixed, ?Rest): the interval of the
% argument register that an o, k or f leaf's get(arg(I)) or put(arg(I))
% mode names; other leaves and modes have none.
leaf_fixed(o(Mode, _), P, Later, Fixed, Rest) :-
    mode_fixed(Mode, P, Later, Fixed, Rest).
leaf_fixed(k(Mode, _), P, Later, Fixed, Rest) :-
    mode_fixed(Mode, P, Later, Fixed, Rest).
leaf_fixed(f(Mode, _), P, Later, Fixed, Rest) :-
    mode_fixed(Mode, P, Later, Fixed, Rest).
leaf_fixed(fl(_), _, _, Rest, Rest).
leaf_fixed(i(_), _, _, Rest, Rest).
leaf_fixed(c(_), _, _, Rest, Rest).
leaf_fixed(choice(_), _, _, Rest, Rest).
leaf_fixed(inline(_), _, _, Rest, Rest).
leaf_fixed(cut, _, _, Rest, Rest).
leaf_fixed(end(_), _, _, Rest, Rest).
leaf_fixed(init(_), _, _, Rest, Rest).

mode_fixed(Mode, P, Later, Fixed, Rest) :-
    (   compound(Mode)
    ->  register_mode_fixed(Mode, P, Later, Fixed, Rest)
    ;   Fixed = Rest
    ).

register_mode_fixed(get(R), P, _, Fixed, Rest) :-
    get_fixed(R, P, Fixed, Rest).
register_mode_fixed(put(R), P, Later, Fixed, Rest) :-
    put_fixed(R, P, Later, Fixed, Rest).

get_fixed(arg(I), P, [I-(0-P)|Rest], Rest).
get_fixed(tv(_), _, Rest, Rest).

put_fixed(arg(I), P, Later, [I-(P-End)|Rest], Rest) :-
    next_call(Later, P, End).
put_fixed(tv(_), _, _, Rest, Rest).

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
chunk_bases(Leaves, HeadArity, bases(HeadArity, CallArities)) :-
    call_arities(Leaves, CallArities).

call_arities([], []).
call_arities([at(_, C, L)|Ls], CAs) :-
    leaf_call_arity(L, C, CAs, CAs1),
    call_arities(Ls, CAs1).

leaf_call_arity(c(P), C, CAs, CAs1) :-
    (   P = predicate(_, A, _)
    ->  CAs = [C-A|CAs1]
    ;   CAs = CAs1
    ).
leaf_call_arity(o(_, _), _, CAs, CAs).
leaf_call_arity(k(_, _), _, CAs, CAs).
leaf_call_arity(f(_, _), _, CAs, CAs).
leaf_call_arity(fl(_), _, CAs, CAs).
leaf_call_arity(i(_), _, CAs, CAs).
leaf_call_arity(choice(_), _, CAs, CAs).
leaf_call_arity(inline(_), _, CAs, CAs).
leaf_call_arity(cut, _, CAs, CAs).
leaf_call_arity(end(_), _, CAs, CAs).
leaf_call_arity(init(_), _, CAs, CAs).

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
allocate_each([_-(N-var(_, temp(R), First, Last, Chunk, _))|Ns], Modes, Fixed, Bases, Vars,
              Taken) :-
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

% The modes the allocation consults: modes(Table, Moves), Table the
% groups of classify_variables/3 by variable number (key_table/2), Moves
% holding M-T for each occurrence of a
% variable M that moves to or from the temporary T, in the order of
% Groups.
group_moves([], Moves, Moves).
group_moves([M-Ms|Gs], Moves0, Moves) :-
    mode_moves(Ms, M, Moves0, Moves1),
    group_moves(Gs, Moves1, Moves).

mode_moves([], _, Moves, Moves).
mode_moves([Mode|Ms], M, Moves0, Moves) :-
    mode_partner(Mode, M, Moves0, Moves1),
    mode_moves(Ms, M, Moves1, Moves).

% mode_partner(+Mode, +X, -Xs0, ?Xs): X-T before Xs when Mode moves to or
% from the temporary T (get(tv(T)) or put(tv(T)): the only compound
% modes are get(R) and put(R), R an arg(I) or tv(T) register).
mode_partner(Mode, X, Xs0, Xs) :-
    (   compound(Mode)
    ->  compound_partner(Mode, X, Xs0, Xs)
    ;   Xs0 = Xs
    ).

compound_partner(get(R), X, Xs0, Xs) :-
    register_partner(R, X, Xs0, Xs).
compound_partner(put(R), X, Xs0, Xs) :-
    register_partner(R, X, Xs0, Xs).

register_partner(tv(T), X, [X-T|Xs], Xs).
register_partner(arg(_), _, Xs, Xs).

modes_of(Table, N, Ms) :-
    (   key_value(Table, N, Ms0)
    ->  Ms = Ms0
    ;   Ms = []
    ).

% preferred_registers: the argument registers the variable is got from or
% put into, then the registers of the temporaries it moves to or from and
% the argument registers of those.
preferred_registers(modes(Table, Moves), N, Vars, Preferred) :-
    modes_of(Table, N, Ms),
    argument_registers(Ms, Preferred, Ps),
    partner_temporaries(Ms, Partners, Moved),
    moved_from(Moves, N, Moved),
    partner_registers(Partners, Vars, Ps, PArgs),
    partner_arguments(Partners, Table, PArgs, []).

% argument_registers(+Modes, -Is, ?Tail): the argument registers of the
% modes, in order, before Tail.
argument_registers([], Is, Is).
argument_registers([M|Ms], Is0, Is) :-
    (   compound(M)
    ->  compound_argument(M, Is0, Is1)
    ;   Is0 = Is1
    ),
    argument_registers(Ms, Is1, Is).

compound_argument(get(R), Is0, Is) :-
    register_argument(R, Is0, Is).
compound_argument(put(R), Is0, Is) :-
    register_argument(R, Is0, Is).

register_argument(arg(I), [I|Is], Is).
register_argument(tv(_), Is, Is).

% partner_temporaries(+Modes, -Ts, ?Tail): the temporaries the modes move
% to or from.
partner_temporaries([], Ts, Ts).
partner_temporaries([M|Ms], Ts0, Ts) :-
    (   compound(M)
    ->  compound_temporary(M, Ts0, Ts1)
    ;   Ts0 = Ts1
    ),
    partner_temporaries(Ms, Ts1, Ts).

compound_temporary(get(R), Ts0, Ts) :-
    register_temporary(R, Ts0, Ts).
compound_temporary(put(R), Ts0, Ts) :-
    register_temporary(R, Ts0, Ts).

register_temporary(tv(T), [T|Ts], Ts).
register_temporary(arg(_), Ts, Ts).

% moved_from(+Moves, +N, -Ns): each variable (once per such occurrence)
% that has an occurrence moving to or from N.
moved_from([], _, []).
moved_from([M-T|Moves], N, Ns) :-
    (   T == N
    ->  Ns = [M|Ns1]
    ;   Ns = Ns1
    ),
    moved_from(Moves, N, Ns1).

% partner_registers(+Partners, +VarTable, -Rs, ?Tail): the temporary
% registers already given to the partners.
partner_registers([], _, Rs, Rs).
partner_registers([P|Ps], Vars, Rs0, Rs) :-
    (   key_value(Vars, P, var(_, Reg, _, _, _, _)),
        nonvar(Reg),
        Reg = temp(R)
    ->  Rs0 = [R|Rs1]
    ;   Rs0 = Rs1
    ),
    partner_registers(Ps, Vars, Rs1, Rs).

% partner_arguments(+Partners, +Modes, -Is, ?Tail): the argument registers
% of the partners' occurrences.
partner_arguments([], _, Is, Is).
partner_arguments([P|Ps], Modes, Is0, Is) :-
    modes_of(Modes, P, PMs),
    argument_registers(PMs, Is0, Is1),
    partner_arguments(Ps, Modes, Is1, Is).


% busy_registers: the registers in use at some point of First..Last (in
% no order, possibly twice: they are only looked up).
busy_registers(Fixed, Taken, First, Last, Busy) :-
    overlapping(Fixed, First, Last, Busy, Rs1),
    overlapping(Taken, First, Last, Rs1, []).

overlapping([], _, _, Rs, Rs).
overlapping([R-(S-E)|Is], First, Last, Rs0, Rs) :-
    (   S < Last,
        First < E
    ->  Rs0 = [R|Rs1]
    ;   Rs0 = Rs1
    ),
    overlapping(Is, First, Last, Rs1, Rs).

lowest_free(Busy, R0, R) :-
    register_busy(Busy, R0, B),
    (   B == yes
    ->  R1 is R0 + 1,
        lowest_free(Busy, R1, R)
    ;   R = R0
    ).

% register_busy(+Rs, +R, -B): yes when the register R is one of Rs
% (integers), else no.
register_busy([], _, no).
register_busy([R1|Rs], R, B) :-
    (   R1 =:= R
    ->  B = yes
    ;   register_busy(Rs, R, B)
    ).
