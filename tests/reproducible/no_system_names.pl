% Test tooling (run on SWI-Prolog): the file compiler and its layer for
% vrwin are loaded into `user` of the running system, so none of their
% procedures may have the name and arity of a procedure of the system.
%   swipl no_system_names.pl -- FILE...
% The files named ".../visible.pl" hold the system's visible/3 facts; the
% others are checked. Prints each clash and exits with status 1, else 0.

:- initialization(main, main).

main :-
    current_prolog_flag(argv, Args),
    partition([F]>>sub_atom(F, _, _, 0, 'visible.pl'), Args, Visible, Files),
    findall(N/A, ( member(V, Visible), read_file_terms(V, Facts), member(visible(N, A, _), Facts) ),
            System),
    findall(F-N/A, ( member(F, Files), defined(F, N/A), memberchk(N/A, System),
                     \+ hidden_from_user(N/A) ),
            Clashes0),
    sort(Clashes0, Clashes),
    forall(member(F-P, Clashes), format(user_error, "~w defines the system's ~q~n", [F, P])),
    (   Clashes == []
    ->  halt(0)
    ;   halt(1)
    ).

% hidden_from_user(?P): a procedure the system keeps inside its own module,
% not visible from `user`, that the file compiler calls: the layer links it
% to `user` and meets nothing of the system there.
hidden_from_user(compile/3).
hidden_from_user(assemble_clause/3).
hidden_from_user(c_entry_items/4).
hidden_from_user(foreign_stub_items/3).
hidden_from_user(name_concat/3).
hidden_from_user(in_list/2).
hidden_from_user(list_functor/1).
hidden_from_user(resolve_called_predicate/4).

defined(File, N/A) :-
    read_file_terms(File, Terms),
    member(T, Terms),
    T \= (:- _),
    (   T = (H --> _)
    ->  functor(H, N, A0),
        A is A0 + 2
    ;   ( T = (H :- _) -> true ; H = T ),
        callable(H),
        functor(H, N, A)
    ).

read_file_terms(File, Terms) :-
    setup_call_cleanup(open(File, read, S), read_all(S, Terms), close(S)).

read_all(S, Terms) :-
    read_term(S, T, [syntax_errors(quiet)]),
    (   T == end_of_file
    ->  Terms = []
    ;   Terms = [T|Rest],
        read_all(S, Rest)
    ).
