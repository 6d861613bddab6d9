% debugger_messages.pl: the debugger's messages and its answer keys, for the
% message file once the debugger is in the system's image (the port line,
% the help text, leashing, spypoints and the spy advice texts).

:- module('VU_messages', []).

:- multifile generate_message/3, query_abbreviation/3.
generate_message(debugger(standard_help)) -->
    [nl, 'Debugging options:'-[], nl, nl,
     ' <cr>   creep      p      print         r [i]  retry i      @    command'-[], nl,
     '  c     creep      w      write         f [i]  fail i       b    break'-[], nl,
     '  l     leap       d      display                           a    abort'-[], nl,
     '  s [i] skip i                                              h    help'-[], nl,
     '  z     zip        g [n]  n ancestors   +      spy pred     ?    help'-[], nl,
     '  n     nonstop    < [n]  set depth     -      nospy pred   =    debugging'-[], nl,
     '  q     quasi-skip .      find defn     e      raise_exception'-[], nl].
generate_message(debugger(retrying)) -->
    [nl, 'Retrying goal'-[], nl, nl].
generate_message(debugger(ancestors)) -->
    [nl, '[Ancestors:]'-[], nl].
generate_message(debugger(no_ancestors)) -->
    [nl, '[No ancestors]'-[], nl].
generate_message(debugger(leashing, [], _)) -->
    !,
    ['No ~wleashing'-[''], nl].
generate_message(debugger(leashing, Ports, Mask)) -->
    {   leashing_name(Mask, Name)
    },
    ['Using ~wleashing stopping at ~w ports'-[Name, Ports], nl].
generate_message(debugger(spypoints, [], [])) -->
    !,
    ['There are no spypoints'-[], nl].
generate_message(debugger(spypoints, Preds, Calls)) -->
    spypoint_section('Predicate spypoints:', Preds),
    spypoint_section('Call spypoints:', Calls).
generate_message(debugger(Method, Pre, Prefix, Inv, Depth, Extra, Port, Goal, MaxDepth, Mode)) -->
    port_term(Method, Pre, MaxDepth),
    port_pre_end(Pre),
    port_prefix(Prefix),
    ['(~d) '-[Inv], '~d '-[Depth], '~w'-[Port]],
    port_extra(Extra),
    port_term(Method, Goal, MaxDepth),
    port_mode(Mode).
generate_message(debugger_error(_, E)) -->
    ['User debugger signalled error'-[], nl],
    generate_message(E).
generate_message(debugger_print_depth(0)) -->
    !,
    ['Debugger print depth now has no limit'-[], nl].
generate_message(debugger_print_depth(D)) -->
    ['Debugger print depth set to ~w'-[D], nl].
generate_message(spy(nospyall)) -->
    ['All spypoints removed'-[], nl].
generate_message(advice(spypoint_placed, P)) -->
    ['Spypoint placed on '-[]], spy_spec(P), [nl].
generate_message(advice(spypoint_removed, P)) -->
    ['Spypoint removed from '-[]], spy_spec(P), [nl].
generate_message(advice(already_spied, P)) -->
    ['There already is a spypoint on '-[]], spy_spec(P), [nl].
generate_message(advice(no_spypoint, P)) -->
    ['There is no spypoint on '-[]], spy_spec(P), [nl].
generate_message(advice(no_preds, N, A, M)) -->
    ['There are no predicates named ~q of '-[N]],
    (   { integer(A) }
    ->  ['arity ~w '-[A]]
    ;   ['any arity '-[]]
    ),
    (   { atom(M) }
    ->  ['in module ~q'-[M]]
    ;   ['in any module'-[]]
    ),
    [nl].

% ---- parts of the debugger's messages --------------------------------------------------

leashing_name(127, 'full ') :- !.
leashing_name(123, 'tight ') :- !.
leashing_name(74, 'half ') :- !.
leashing_name(72, 'loose ') :- !.
leashing_name(_, '').

spypoint_section(_, []) -->
    !,
    [].
spypoint_section(Title, Specs) -->
    [Title-[], nl],
    spypoint_lines(Specs).

spypoint_lines([]) -->
    [].
spypoint_lines([S|Ss]) -->
    ['\t'-[]], spy_spec(S), [nl],
    spypoint_lines(Ss).

spy_spec(M:N/A) -->
    !,
    ['~q:~q/~w '-[M, N, A]].
spy_spec(S) -->
    ['~w '-[S]].

% port_term(+Method, +Term, +MaxDepth): 0 prints nothing.
port_term(_, 0, _) -->
    !,
    [].
port_term(write, T, _) -->
    !,
    ['~q'-[T]].
port_term(display, T, _) -->
    !,
    ['~k'-[T]].
port_term(_, T, D) -->
    [write_term(T, [quoted(true), portrayed(true), numbervars(true), max_depth(D), priority(999)])].

port_pre_end(0) -->
    !,
    [].
port_pre_end(_) -->
    [nl].

port_prefix('*>') --> !, ['*> '-[]].
port_prefix('**') --> !, ['** '-[]].
port_prefix(' >') --> !, [' > '-[]].
port_prefix(_) --> ['   '-[]].

port_extra(none) --> !, [': '-[]].
port_extra(head(N)) --> !, [' [~d]: '-[N]].
port_extra(head(N, M)) --> !, [' [~d->~w]: '-[N, M]].
port_extra(Kind) --> [' (~w): '-[Kind]].

port_mode(prompt) -->
    !,
    [' ?'-[]].
port_mode(_) -->
    [nl].

query_abbreviation(debugger, '',
                   [abort-"aA", ancestors-"gG", break-"bB", command-"@", creep-[10|"cC"],
                    debugging-"=", depth-"<", display-"dD", fail-"fF", find-".",
                    help-"hH?", leap-"lL", nonstop-"nN", (nospy)-"-", print-"pP",
                    quasi_skip-"qQ", raise-"eE", retry-"rR", skip-"sS", (spy)-"+",
                    unlock-"uU", write-"wW", zip-"zZ"]).
