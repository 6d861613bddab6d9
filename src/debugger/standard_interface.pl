% standard_interface.pl: the installed debugger user interface and the
% standard one, standard_debugger/3: the port line and, at leashed ports,
% a one-key command read with ask/4. It asks about the invocation only
% through '$Vantrel: query_debugger'/2 and changes spypoints only through
% '$Vantrel: command_debugger'/2, so another interface can replace it.
%
% Relies on modes.pl, box.pl and spypoints.pl; ask/4, print_message/2,
% break/0, read_directive_loop/0 (listener); current_output/1,
% set_output/1, flush_output/1, read/1 (io); find_definition/3 (editor
% interface).

:- module(debugger, []).

:- dynamic debugger_user_interface/4.
:- dynamic debug_print_depth/1.


% The facts start out absent: no debugger_user_interface/4 fact means the
% standard interface, no debug_print_depth/1 fact the depth 10.

% debugger_user_interface(+Inv, +Default, -Disposition)
debugger_user_interface(Inv, Default, Disposition) :-
    installed_interface(Inv, Default, Disposition, Goal),
    system:'$Vantrel: call'(Goal).

installed_interface(Inv, Default, Disposition, Goal) :-
    debugger_user_interface(Inv, Default, Disposition, Goal0),
    !,
    Goal = Goal0.
installed_interface(Inv, Default, Disposition, debugger:standard_debugger(Inv, Default, Disposition)).

% print_depth(-D): the depth the port lines print terms to (0: no limit).
print_depth(D) :-
    debug_print_depth(D0),
    !,
    D = D0.
print_depth(10).

% '$Vantrel: debugger'(-Old, +New): the installed interface.
'$Vantrel: debugger'(Old, New) :-
    installed_interface(_, _, _, G),
    (   G = debugger:standard_debugger(_, _, _)
    ->  Old = standard
    ;   G = M:Call,
        functor(Call, N, _),
        Old = M:N
    ),
    install_interface(New).

install_interface(New) :-
    var(New),
    !,
    system:raise_exception(instantiation_error('$Vantrel: debugger'(_, New), 2)).
install_interface(standard) :-
    !,
    install_standard_interface.
% The meta-argument declaration qualifies the name with the caller's module:
% standard stays the keyword.
install_interface(_:standard) :-
    !,
    install_standard_interface.
install_interface(M:N) :-
    system:find_procedure_ref(N, 3, M, Ref),
    Ref =\= 0,
    !,
    Goal =.. [N, I, D, R],
    system:retractall_module(debugger_user_interface(_, _, _, _), debugger),
    system:assert_module(debugger_user_interface(I, D, R, M:Goal), debugger).
install_interface(New) :-
    system:raise_exception(existence_error('$Vantrel: debugger'(_, New), 2, procedure, New/3, 0)).

install_standard_interface :-
    system:retractall_module(debugger_user_interface(_, _, _, _), debugger),
    system:assert_module(debugger_user_interface(I, D, R, debugger:standard_debugger(I, D, R)),
                         debugger).

% ---- questions and commands of the interface ---------------------------------------

'$Vantrel: query_debugger'(goal(G), debug(_, _, Box, _)) :-
    box_goal(Box, G).
'$Vantrel: query_debugger'(port(P), debug(P, _, _, _)).
'$Vantrel: query_debugger'(invocation(N), debug(_, _, Box, _)) :-
    box_invocation(Box, I),
    N is abs(I).
'$Vantrel: query_debugger'(depth(D), debug(_, _, Box, _)) :-
    box_depth(Box, D).
'$Vantrel: query_debugger'(exception_term(E), debug('Exception', _, _, E)).
'$Vantrel: query_debugger'(parent(debug(none, 0, Parent, '')), debug(_, _, Box, _)) :-
    parent_box(Box, Parent).
'$Vantrel: query_debugger'(leashing(L), _) :-
    state(leash_mask, M),
    mask_ports(M, L).
'$Vantrel: query_debugger'(should_leash, Inv) :-
    should_leash(Inv).
'$Vantrel: query_debugger'(skipped_invocation, debug(_, _, Box, _)) :-
    box_invocation(Box, I),
    I < 0.
'$Vantrel: query_debugger'(spied(S), debug(_, _, Box, _)) :-
    (   box_spied(Box)
    ->  S = true
    ;   S = false
    ).
'$Vantrel: query_debugger'(current_predicate(N, M:N/A), debug(_, _, Box, _)) :-
    box_goal(Box, G),
    strip_goal(G, M, P),
    functor(P, N, A).

'$Vantrel: command_debugger'(spy(P), _) :-
    add_spypoint(P).
'$Vantrel: command_debugger'(nospy(P), _) :-
    remove_spypoint(P).
'$Vantrel: command_debugger'(nospyall, _) :-
    nospyall.
'$Vantrel: command_debugger'(leashing(L), _) :-
    leash(L).
'$Vantrel: command_debugger'(unlock(G), Inv) :-
    unlock_procedure(G, Inv).

% unlock_procedure(+Goal, +Inv): in the development system the procedure
% of Goal (the invocation's own when it is that goal) loses its lock bit;
% while the debugger is on it is marked as unlocked while debugging (0x400)
% and instrumented, so its insides are shown from now on. Elsewhere, or
% for a goal of no procedure, nothing happens.
unlock_procedure(G, Inv) :-
    system:development,
    goal_procedure(G, Inv, P),
    !,
    system:block_events(1),
    system:procedure_flags(P, F),
    F1 is F /\ \(4096),
    state(user_mode, U),
    (   U =:= 1
    ->  F2 = F1
    ;   F2 is F1 \/ 1024
    ),
    system:set_procedure_flags(P, F2),
    (   U =:= 1
    ->  true
    ;   debug_instrument(3, P)
    ),
    system:instrument_entry(P),
    system:unblock_events(1).
unlock_procedure(_, _).

% goal_procedure(+Goal, +Inv, -PredRef): the invocation's procedure when
% Goal is its goal, else the procedure a call of Goal reaches.
goal_procedure(G, debug(_, _, Box, _), P) :-
    box_goal(Box, BG),
    BG == G,
    box_procedure(Box, P0),
    integer(P0),
    P0 =\= 0,
    !,
    P = P0.
goal_procedure(G, _, P) :-
    strip_goal(G, M0, G1),
    callable(G1),
    functor(G1, N, A),
    called_module(N, A, M0, M),
    system:find_procedure_ref(N, A, M, P),
    P =\= 0.

strip_goal(G, M, P) :-
    nonvar(G),
    G = M0:G0,
    !,
    strip_goal(G0, M0, M, P).
strip_goal(G, user, G).
strip_goal(G, _, M, P) :-
    nonvar(G),
    G = M1:G1,
    !,
    strip_goal(G1, M1, M, P).
strip_goal(G, M, M, G).

% box_depth(+Box, -Depth): 1 + the boxes enclosing it.
box_depth(Box, D) :-
    (   parent_box(Box, P)
    ->  box_depth(P, D0),
        D is D0 + 1
    ;   D = 1
    ).

% parent_box(+Box, -Parent): the nearest older open box on the stack.
parent_box(Box, Parent) :-
    system:ancestor_choice_point(Box, Parent),
    Parent =\= 0.

% ---- the standard interface -----------------------------------------------------------

% standard_debugger(+Inv, +Default, -Disposition)
standard_debugger(Inv, Default, Disposition) :-
    system:current_output(Old),
    system:set_output(user),
    system:flush_output(user),
    (   port_dialogue(Inv, Default, print, D)
    ->  system:set_output(Old),
        Disposition = D
    ;   system:set_output(Old),
        fail
    ).

port_dialogue(Inv, Default, Method, Disposition) :-
    '$Vantrel: query_debugger'(should_leash, Inv),
    !,
    port_line(Inv, Method, prompt, Line),
    system:ask(debugger, Line, debugger(standard_help), Key-Arg),
    command(Key, Arg, Inv, Result, NewMethod),
    (   Result == noshow
    ->  port_dialogue(Inv, Default, NewMethod, Disposition)
    ;   Result == reshow
    ->  port_dialogue(Inv, Default, NewMethod, Disposition)
    ;   Disposition = Result
    ).
port_dialogue(Inv, Default, Method, Disposition) :-
    port_line(Inv, Method, none, Line),
    system:print_message(help, Line),
    (   Default == skip
    ->  Disposition = creep
    ;   Disposition = Default
    ).

% port_line(+Inv, +Method, +Mode, -Message)
port_line(Inv, Method, Mode,
          debugger(Method, Pre, Prefix, N, Depth, Extra, Port, Goal, MaxDepth, Mode)) :-
    Inv = debug(Port, _, Box, E),
    (   Port == 'Exception'
    ->  Pre = E
    ;   Pre = 0
    ),
    box_invocation(Box, I),
    N is abs(I),
    box_depth(Box, Depth),
    box_goal(Box, Goal),
    port_prefix(Box, I, Prefix),
    port_extra(Port, E, Box, Extra),
    print_depth(MaxDepth).

port_prefix(Box, I, Prefix) :-
    (   I < 0
    ->  (   box_spied(Box)
        ->  Prefix = '*>'
        ;   Prefix = ' >'
        )
    ;   box_spied(Box)
    ->  Prefix = '**'
    ;   Prefix = '  '
    ).

port_extra('Head', E, _, Extra) :-
    !,
    (   E = head(C, Next), Next \== none
    ->  Extra = head(C, Next)
    ;   E = head(C, _)
    ->  Extra = head(C)
    ;   Extra = none
    ).
port_extra(_, _, Box, Extra) :-
    box_procedure(Box, P),
    box_goal(Box, G),
    procedure_extra(P, G, Extra).

% procedure_extra(+P, +Goal, -Extra): the first of built_in, locked,
% foreign, dynamic and multifile that the procedure has, else undefined
% for a procedure with no definition, else none.
procedure_extra(P, _, undefined) :-
    (   \+ integer(P)
    ;   P =:= 0
    ),
    !.
procedure_extra(_, G, built_in) :-
    strip_goal(G, _, G1),
    callable(G1),
    functor(G1, N, A),
    system:is_built_in(N, A),
    !.
procedure_extra(P, _, Extra) :-
    system:procedure_flags(P, F),
    (   F /\ 4096 =:= 4096
    ->  Extra = (locked)
    ;   F /\ 32 =:= 32
    ->  Extra = foreign
    ;   F /\ 3 =:= 3
    ->  Extra = (dynamic)
    ;   F /\ 16 =:= 16
    ->  Extra = (multifile)
    ;   F /\ 3 =:= 0
    ->  Extra = undefined
    ;   Extra = none
    ).

% command(+Key, +Arg, +Inv, -Result, -Method)
command(creep, _, _, creep, print).
command(leap, _, _, leap, print).
command(skip, N, _, skip(N), print).
command(quasi_skip, N, _, quasi_skip(N), print).
command(zip, _, _, zip, print).
command(nonstop, _, _, nonstop, print).
command(retry, N, _, retry(N), print).
command(fail, N, _, fail(N), print).
command(break, _, _, reshow, print) :-
    system:break.
command(abort, _, _, abort, print).
command(print, _, _, reshow, print).
command(write, _, _, noshow, write).
command(display, _, _, noshow, display).
% A depth past the writer's deepest (8388607) is stored as that depth, so
% the port lines still print.
command(depth, N, _, reshow, print) :-
    system:retractall_module(debug_print_depth(_), debugger),
    (   N =< 0
    ->  system:assert_module(debug_print_depth(0), debugger),
        system:print_message(informational, debugger_print_depth(0))
    ;   D is min(N, 8388607),
        system:assert_module(debug_print_depth(D), debugger),
        system:print_message(informational, debugger_print_depth(D))
    ).
command(ancestors, N, Inv, reshow, print) :-
    show_ancestors(Inv, N).
command(debugging, _, _, reshow, print) :-
    debugging,
    system:nl(user_output).
command(spy, _, Inv, reshow, print) :-
    (   '$Vantrel: query_debugger'(current_predicate(_, P), Inv)
    ->  '$Vantrel: command_debugger'(spy(predicate(P)), Inv)
    ;   true
    ).
command(nospy, _, Inv, reshow, print) :-
    (   '$Vantrel: query_debugger'(current_predicate(_, P), Inv)
    ->  '$Vantrel: command_debugger'(nospy(predicate(P)), Inv)
    ;   true
    ).
command(command, _, _, reshow, print) :-
    system:read_directive_loop,
    system:nl(user_output).
command(raise, _, _, error(E), print) :-
    system:current_output(O),
    system:current_input(I),
    system:set_output(user_output),
    system:set_input(user_input),
    system:prompt(Old, 'error term = '),
    system:fresh_line,
    system:read(E),
    system:prompt(_, Old),
    system:set_input(I),
    system:set_output(O).
command(find, _, Inv, reshow, print) :-
    find_definition(Inv).
command(help, _, _, reshow, print) :-
    system:print_message(help, debugger(standard_help)).
command(unlock, _, Inv, reshow, print) :-
    (   system:development,
        '$Vantrel: query_debugger'(goal(G), Inv)
    ->  '$Vantrel: command_debugger'(unlock(G), Inv)
    ;   true
    ).

% find_definition(+Inv): where the invocation's predicate is defined, as
% the editor interface answers it; always succeeds.
find_definition(Inv) :-
    '$Vantrel: query_debugger'(current_predicate(N, M:N/A), Inv),
    system:find_definition(N, A, M),
    !.
find_definition(_).

% show_ancestors(+Inv, +N): N ancestors (all for -1), oldest first.
show_ancestors(debug(_, _, Box, _), N) :-
    ancestor_boxes(Box, All),
    (   All == []
    ->  system:print_message(help, debugger(no_ancestors))
    ;   system:print_message(help, debugger(ancestors)),
        (   N < 0
        ->  Shown = All
        ;   last_n(All, N, Shown)
        ),
        show_ancestor_lines(Shown)
    ).

ancestor_boxes(Box, Boxes) :-
    (   parent_box(Box, P)
    ->  ancestor_boxes(P, Older),
        append_one(Older, P, Boxes)
    ;   Boxes = []
    ).

append_one([], X, [X]).
append_one([Y|Ys], X, [Y|Zs]) :-
    append_one(Ys, X, Zs).

last_n(L, N, Last) :-
    length_of(L, Len),
    Drop is max(Len - N, 0),
    drop(Drop, L, Last).

length_of([], 0).
length_of([_|T], N) :-
    length_of(T, N0),
    N is N0 + 1.

drop(0, L, L) :-
    !.
drop(N, [_|T], L) :-
    N1 is N - 1,
    drop(N1, T, L).

show_ancestor_lines([]).
show_ancestor_lines([Box|Boxes]) :-
    port_line(debug('', 0, Box, ''), print, none, Line),
    system:print_message(help, Line),
    show_ancestor_lines(Boxes).
