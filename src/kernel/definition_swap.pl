% definition_swap.pl: '$Vantrel: shadow'/3 and '$Vantrel: pop_shadow'/3,
% which let a procedure run another's code for a while and undo it.
%
% After '$Vantrel: shadow'(M1:H1, M2:H2, M3:H3), H1 runs H2's code and
% H3, which must not be defined before, holds H1's former definition; the
% engine keeps the swap on its list and the pop rotates it back, each time
% re-pointing the end of every moved clause chain at the record that holds
% it now.
%
% Relies on module_lookup.pl (strip_module/4, resolve_import/4), the
% interpreter's procedure_flags/2 and the stubs find_or_create_procedure/4,
% procedure_name_arity_module/4, push_definition_swap/3 and
% pop_definition_swap/4.

% '$Vantrel: shadow'(:S1, :S2, :S3)
'$Vantrel: shadow'(S1, S2, S3) :-
    swap_procedure(S1, A, P1),
    swap_procedure(S2, A, P2),
    swap_procedure(S3, A, P3),
    swappable_current(P1),
    swappable_current(P2),
    undefined_procedure(P3),
    push_definition_swap(P1, P2, P3).

% '$Vantrel: pop_shadow'(-S1, -S2, -S3): undoes the newest swap; fails
% when none is pending.
'$Vantrel: pop_shadow'(S1, S2, S3) :-
    pop_definition_swap(P1, P2, P3, Popped),
    \+ zero(Popped),
    general_goal(P1, S1),
    general_goal(P2, S2),
    general_goal(P3, S3).

% swap_procedure(+S, ?A, -P): S is M:H with an atom M and a callable H of
% arity A; P is H's procedure in the module that defines it as M sees it.
swap_procedure(S, A, P) :-
    strip_module(S, user, M, H),
    atom(M),
    callable(H),
    functor(H, N, A),
    resolve_import(N, A, M, D),
    find_or_create_procedure(N, A, D, P).

% A current procedure: flags set, no import link.
swappable_current(P) :-
    procedure_flags(P, F),
    \+ zero(F),
    flag_clear(F, 64).

undefined_procedure(P) :-
    procedure_flags(P, F),
    (   zero(F)
    ;   flag_set(F, 64)
    ),
    !.

general_goal(P, M:G) :-
    procedure_name_arity_module(P, N, A, M),
    functor(G, N, A).
