% procedure_properties.pl: predicate_property/2,3, the properties of a
% procedure in a fixed order: its meta-predicate declaration, its kind
% (built_in, foreign, compiled, interpreted, dynamic), the flag
% properties, where it is imported from, whether it is exported, spied or
% advised.
%
% Relies on modules.pl (visible_procedure/4, import_chain/4,
% is_built_in/2, current_module/1), module_lookup.pl (imports/4,
% strip_module/4), linked_module_facts.pl (visible_internal_name/3),
% procedure_enumeration.pl (procedure/4), the interpreter's
% procedure_flags/2, the advice facts spypoint/2 and advised/5, and the
% stub procedure_name_arity_module/4.

% predicate_property(:Head, ?Prop)
predicate_property(Head, Prop) :-
    strip_module(Head, user, M, H),
    properties_of(H, Prop, M, predicate_property(H, Prop)).

% predicate_property(?Head, ?Prop, ?M)
predicate_property(Head, Prop, M) :-
    properties_of(Head, Prop, M, predicate_property(Head, Prop)).

properties_of(Head, Prop, M, Goal) :-
    pred_head_functor(Head, N, A, Goal),
    property_procedure(N, A, M, P),
    procedure_name_arity_module(P, N, A, D),
    procedure_properties(P, N, A, M, D, Props),
    member_property(Prop, Props),
    functor(Head, N, A).

% pred_head_functor(?Head, -N, -A, +Goal): the name and arity of a
% callable Head; nothing for an unbound one.
pred_head_functor(Head, _, _, _) :-
    var(Head),
    !.
pred_head_functor(Head, N, A, _) :-
    callable(Head),
    !,
    functor(Head, N, A).
pred_head_functor(Head, _, _, Goal) :-
    raise_exception(type_error(Goal, 1, callable, Head)).

% property_procedure(?N, ?A, ?M, -P): the procedure that M sees for N/A;
% with the name, arity or module unknown, every such procedure of every
% current module.
property_procedure(N, A, M, P) :-
    atom(N),
    integer(A),
    atom(M),
    !,
    visible_procedure(N, A, M, P).
property_procedure(N, A, M, P) :-
    procedure(P0, N, A, D),
    import_chain(N, A, M, D1),
    D1 == D,
    current_module(M),
    visible_procedure(N, A, M, P),
    P == P0.

member_property(Prop, [Prop|_]).
member_property(Prop, [_|Props]) :-
    member_property(Prop, Props).

% procedure_properties(+P, +N, +A, +M, +D, -Props): the properties of the
% procedure P of module D, seen from M, in their order.
procedure_properties(_, N, A, _, D, Props) :-
    visible_internal_name(N, A, D),
    !,
    meta_properties(N, A, D, Props, []).
procedure_properties(P, N, A, M, D, Props) :-
    meta_properties(N, A, D, Props, Rest),
    procedure_flags(P, F),
    K is F /\ 3,
    kind_properties(K, N, A, F, M, Rest).

meta_properties(N, A, D, [meta_predicate(T)|Rest], Rest) :-
    functor(T, N, A),
    modsys_data:module_name_expand(T, D),
    !.
meta_properties(_, _, _, Rest, Rest).

kind_properties(1, N, A, _, _, [built_in]) :-
    is_built_in(N, A),
    !.
kind_properties(K, N, A, F, M, Props) :-
    kind_property(K, F, Props, Rest),
    flag_properties(F, Rest, Rest1),
    imported_properties(N, A, M, Rest1, Rest2),
    module_properties(N, A, M, Rest2, Rest3),
    advice_properties(F, Rest3, []).

kind_property(0, _, Rest, Rest).
kind_property(1, F, [foreign|Rest], Rest) :-
    flag_set(F, 32),
    !.
kind_property(1, _, [compiled|Rest], Rest).
kind_property(2, _, [interpreted|Rest], Rest).
kind_property(3, _, [(dynamic), interpreted|Rest], Rest).

flag_properties(F, Props, Rest) :-
    flag_property(F, 16, (multifile), Props, Rest1),
    flag_property(F, 4096, (locked), Rest1, Rest).

flag_property(F, Bit, Name, [Name|Rest], Rest) :-
    flag_set(F, Bit),
    !.
flag_property(_, _, _, Rest, Rest).

imported_properties(N, A, M, Props, Rest) :-
    import_sources(N, A, M, [], Sources),
    imported_from_list(Sources, Props, Rest).

import_sources(N, A, M, Seen, Sources) :-
    imports(N, A, M, F),
    \+ member_property(F, Seen),
    !,
    import_sources(N, A, M, [F|Seen], Sources).
import_sources(_, _, _, Seen, Sources) :-
    reverse_modules(Seen, [], Sources).

reverse_modules([], L, L).
reverse_modules([X|Xs], L0, L) :-
    reverse_modules(Xs, [X|L0], L).

imported_from_list([], Rest, Rest).
imported_from_list([F|Fs], [imported_from(F1)|Props], Rest) :-
    shown_module(F, F1),
    imported_from_list(Fs, Props, Rest).

shown_module(F, F) :-
    current_module(F),
    !.
shown_module(_, '$anon').

module_properties(N, A, M, Props, Rest) :-
    (   modsys_data:has_module_property(N, A, M, exported)
    ->  Props = [exported|Rest1]
    ;   Props = Rest1
    ),
    (   advice_data:spypoint(N/A, M)
    ->  Rest1 = [spied|Rest2]
    ;   Rest1 = Rest2
    ),
    (   has_advice(N, A, M)
    ->  Rest2 = [has_advice|Rest]
    ;   Rest2 = Rest
    ).

has_advice(N, A, M) :-
    advice_data:advised(G, M, _, _, _),
    functor(G, N, A),
    !.

advice_properties(F, Props, Rest) :-
    flag_property(F, 256, checking_advice, Props, Rest1),
    flag_property(F, 512, extern_link, Rest1, Rest2),
    flag_property(F, 16384, (volatile), Rest2, Rest).
