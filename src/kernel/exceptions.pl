% exceptions.pl: raising and catching exceptions.
%
% The most recently raised term is kept as a term skeleton in a block of
% code-space heap whose address the exception-block word of PSEUDO holds:
% a word with the block's total size, 20 bytes laid like a stored clause's
% header, then the skeleton. The block outlives the handling of the
% exception; the next raise frees it and stores its own. Raising stores the
% skeleton and then unwinds to the newest catch frame, or ends the query at
% its C boundary; a catch frame's recovery code fetches a fresh copy of the
% term with '$Vantrel: error_code'/1.
%
% Relies on pseudo_words.pl, the inline skeleton instructions
% (skeleton_size/2, store_skeleton/2), the apply procedure
% apply_singleton/2, assign/2, the foreign stubs heap_alloc/2, heap_free/2 and
% get_blind_error/1, print_message/2 and abort/0.

% raise_exception(+Exception): raises Exception; never returns. During a
% boot start-up there is nobody to catch it: the message is printed (the
% bare term when printing raises or fails) and the start-up is aborted.
raise_exception(E) :-
    pseudo_word(start_mode, 2),
    !,
    report_boot_exception(E),
    abort.
raise_exception(E) :-
    var(E),
    !,
    raise_exception(instantiation_error(raise_exception(E), 1)).
raise_exception(E) :-
    forget_exception_block,
    skeleton_size(E, Size),
    Total is Size + 24,
    heap_alloc(Total, Block),
    assign(integer_at(Block), Total),
    set_pseudo_word(exception_block, Block),
    Skeleton is Block + 24,
    (   store_skeleton(E, Skeleton)
    ;   '$Vantrel: look_for_handler'
    ).

% The block of the previous raise is given back to the code space.
forget_exception_block :-
    pseudo_word(exception_block, Block),
    (   Block =:= 0
    ->  true
    ;   Size is integer_at(Block),
        set_pseudo_word(exception_block, 0),
        heap_free(Size, Block)
    ).

report_boot_exception(E) :-
    on_exception(_, print_message(error, E), write_bare_exception(E)),
    !.
report_boot_exception(E) :-
    write_bare_exception(E).

write_bare_exception(E) :-
    write(user_error, E),
    nl(user_error).

% on_exception(?Pattern, :Goal, :Handler): Goal runs under a catch frame; an
% exception whose term unifies with Pattern runs Handler in its place, any
% other goes on to the next frame. The frame is removed when Goal succeeds
% determinately and stays for its alternatives otherwise.
on_exception(Pattern, Goal, Handler) :-
    on_exception(Pattern, debugger:'$Vantrel: call'(Goal), debugger:'$Vantrel: call'(Handler)).

% '$Vantrel: error_code'(-Exception): a fresh copy of the pending exception;
% without one, the term of the last query-interface error; fails when there
% is neither.
'$Vantrel: error_code'(E) :-
    pseudo_word(exception_block, Block),
    Block =\= 0,
    !,
    Stored is Block + 8,
    apply_singleton(E, Stored).
'$Vantrel: error_code'(E) :-
    get_blind_error(Code),
    interface_error_term(Code, E).

% interface_error_term(?Code, ?Exception): the errors of the C query
% interface.
interface_error_term(1, existence_error(0, 0, 0, 0, 'Prolog not started yet')).
interface_error_term(2, existence_error(0, 0, procedure, 0, 0)).
interface_error_term(3, domain_error(0, 0, 'interface predicate', 0, 0)).
interface_error_term(4, domain_error(0, 0, 'VR_qid', 0, 0)).
interface_error_term(5, type_error(0, 0, atom, 0)).
interface_error_term(6, resource_error(0, memory, 0)).
interface_error_term(8, resource_error(0, memory, 'global stack limit reached (PROLOGGLOBALMAX)')).
interface_error_term(9, resource_error(0, memory, 'local stack limit reached (PROLOGLOCALMAX)')).
interface_error_term(10, resource_error(0, memory, 'trail limit reached (PROLOGGLOBALMAX)')).

% reraise_error(+Error, +Goal, +ArgNo): raises Error again, naming Goal and
% ArgNo. A permission error names the action read for a restore/1 goal and
% write otherwise; a resource error keeps its resource; a term of no known
% error form is raised as it is.
reraise_error(E, Goal, ArgNo) :-
    var(E),
    !,
    raise_exception(instantiation_error(reraise_error(E, Goal, ArgNo), 1)).
reraise_error(E, Goal, ArgNo) :-
    renamed_error(E, Goal, ArgNo, E1),
    !,
    raise_exception(E1).
reraise_error(E, _, _) :-
    raise_exception(E).

renamed_error(instantiation_error(_, _), G, A, instantiation_error(G, A)).
renamed_error(type_error(_, _, T, C), G, A, type_error(G, A, T, C)).
renamed_error(existence_error(_, _, O, C, M), G, A, existence_error(G, A, O, C, M)).
renamed_error(permission_error(_, _, O, C, M), G, _, permission_error(G, Action, O, C, M)) :-
    restore_action(G, Action).
renamed_error(domain_error(_, _, D, C, M), G, A, domain_error(G, A, D, C, M)).
renamed_error(resource_error(_, R, M), G, _, resource_error(G, R, M)).
renamed_error(system_error(M), _, _, system_error(M)).

restore_action(G, read) :-
    nonvar(G),
    G = restore(_),
    !.
restore_action(_, write).
