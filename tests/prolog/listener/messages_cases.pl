% Message lines, the checks of generated lists, and the listener's small
% helpers.

case("an unknown message is one line holding the term",
     generate_message_lines(normal, no_such_message(1), L),
     yields(L, [[['~w'-[no_such_message(1)]]]])).
case("yes is one line",
     generate_message_lines(normal, yes, L),
     yields(L, [[['yes'-[]]]])).
case("the empty message has no lines",
     generate_message_lines(normal, '', L),
     yields(L, [[]]) ).
case("a type error is three lines: heading, type part, goal",
     generate_message_lines(normal, type_error(atom_chars(X, Y), 1, atom, f(1)), L),
     yields(L, [[['Type error'-[], ' in argument ~d of ~q'-[1, atom_chars/2]],
                 ['~w'-[atom], ' expected'-[], ', but ~q found'-[f(1)]],
                 ['goal:  ~q'-[atom_chars(X, Y)]]]])).
case("a format argument of the wrong type names the directive, then the type",
     ( generate_message_lines(normal,
                              consistency_error(g, d, a, wrong_format_option_type(integer, d)),
                              L),
       append(_, [Line, _Goal], L) ),
     yields(Line, [['the argument for the format control option "~w" must be of type "'-[d],
                    '~w'-[integer], '".'-[]]])).
case("a flag's refused value is a valid value of that flag",
     ( generate_message_lines(normal,
                              domain_error(prolog_flag(unknown, _, bogus), 3, unknown-value, bogus, 0),
                              [_, Line|_]) ),
     yields(Line, [['valid ~w value'-[unknown], ' expected'-[], ', but ~q found'-[bogus]]])).
case("an existence error without a goal names the procedure",
     generate_message_lines(normal, existence_error(0, 0, procedure, foo/1, 0), L),
     yields(L, [[['Existence error'-[]], ['~w'-[procedure], ' ~q does not exist'-[foo/1]]]])).
case("the top level's line is empty at level 0 in user without the debugger",
     generate_message_lines(normal, top_level(user, 0, nodebug), L),
     yields(L, [[]])).
case("the top level's line shows the level and the mode",
     generate_message_lines(normal, top_level(user, 2, debug), L),
     yields(L, [[['~w~w'-['[', 2], '~w~w'-[' ', debug], ']'-[]]]])).
case("a binding line ends with its punctuation",
     generate_message_lines(normal, bindings(vars(['X', 'Y']), binding(1), punct([])), L),
     yields(L, [[['~w = '-['X'], '~w = '-['Y'],
                  write_term(1, [portrayed(true), quoted(true), numbervars(true),
                                 max_depth(8388607), priority(699)]),
                  '~s'-[[]]]]])).
case("one garbage collection is no plural",
     ( generate_message_lines(normal, statistic(1, 1, 1, 1, 1, 9, 9, 1, 1, 1, 1, 1, 1,
                                                0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0), L),
       member(Line, L),
       member(' ~3f sec. for ~d garbage collection~s '-[_, 1, S], Line) ),
     yields(S, [[]])).

case("a loading notice is indented by the load depth and names the file",
     generate_message_lines(normal, loading_file(2, compile, '/tmp/p.pl'), L),
     yields(L, [[['~*c'-[2, 32], '~w'-[compiling], ' file ~w'-['/tmp/p.pl']]]])).
case("a completed load gives its past word, module, time and size",
     generate_message_lines(normal, load_completed(0, 'p.pl', load, user, 12, 340), L),
     yields(L, [[['~*c~w '-[0, 32, 'p.pl'], '~w'-[loaded],
                  ' in module ~q, ~3d sec ~D bytes'-[user, 12, 340]]]])).
case("an unfinished compilation is a noun and not completed",
     generate_message_lines(normal, load_not_completed(1, 'p.pl', compile), L),
     yields(L, [[['~*c~w '-[1, 32, 'p.pl'], '~w not completed'-[compilation]]]])).
case("a load of an unknown mode has no notice",
     generate_message_lines(normal, loading_file(0, frobnicate, f), L),
     yields(L, [[['~w'-[loading_file(0, frobnicate, f)]]]])).
case("the singleton warning names the clause, procedure and variables",
     generate_message_lines(normal, singleton_variables(2, foo, 1, "X, Y"), L),
     yields(L, [[['Singleton variables, clause ~d of ~q/~d: ~s'-[2, foo, 1, "X, Y"]]]])).
case("module/1's warning names the module that is not current",
     generate_message_lines(normal, modules(not_current(foo)), L),
     yields(L, [[['~q is not a current module.'-[foo]]]])).
case("a name clash of an import is two lines",
     generate_message_lines(normal, modules(name_clash, m, f, 1, n, o), L),
     yields(L, [[['NAME CLASH: ~q/~q is already imported into module ~q from ~q'-[f, 1, m, n]],
                 ['an attempt to import it from module ~q is being ignored.'-[o]]]])).
case("a debugger port line of a clause head by print, without a prompt",
     generate_message_lines(normal, debugger(print, 0, '  ', 4, 2, head(1, 2), 'Exit', g, 5, noprompt), L),
     yields(L, [[['   '-[], '(~d) '-[4], '~d '-[2], '~w'-['Exit'], ' [~d->~w]: '-[1, 2],
                  write_term(g, [quoted(true), portrayed(true), numbervars(true),
                                 max_depth(5), priority(999)])]]])).
case("a debugger port line of an undefined procedure by write",
     generate_message_lines(normal, debugger(write, 0, '*>', 3, 1, undefined, 'Call', foo(x), 10, noprompt), L),
     yields(L, [[['*> '-[], '(~d) '-[3], '~d '-[1], '~w'-['Call'], ' (~w): '-[undefined], '~w'-[foo(x)]]]])).
case("retrying is set off by empty lines",
     generate_message_lines(normal, debugger(retrying), L),
     yields(L, [[[], ['Retrying goal'-[]], []]])).
case("no spypoints is one line",
     generate_message_lines(normal, debugger(spypoints, [], []), L),
     yields(L, [[['There are no spypoints'-[]]]])).
case("spypoints are listed under their heading, a tab before each",
     generate_message_lines(normal, debugger(spypoints, [m:f/1], []), L),
     yields(L, [[['Predicate spypoints:'-[]], ['\t'-[], '~q:~q/~w '-[m, f, 1]]]])).
case("print depth 0 has no limit",
     generate_message_lines(normal, debugger_print_depth(0), L),
     yields(L, [[['Debugger print depth now has no limit'-[]]]])).
case("the statistics begin with the memory total",
     ( generate_message_lines(normal, statistic(10, 5, 1, 1, 1, 9, 9, 1, 1, 1, 1, 1, 1,
                                                0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0), [First|_]) ),
     yields(First, [['memory (total)~t~d~29| bytes:~t~d~47| in use, ~t~d~66| free'-[15, 10, 5]]])).
case("two garbage collections are plural",
     ( generate_message_lines(normal, statistic(1, 1, 1, 1, 1, 9, 9, 1, 1, 1, 1, 1, 1,
                                                0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0), L),
       member(Line, L),
       member(' ~3f sec. for ~d garbage collection~s '-[_, 2, S], Line) ),
     yields(S, ["s"])).

case("an empty generated list passes", check_message_list([], 0), true).
case("a list ending in nl passes", check_message_list(['a'-[], nl], 0), true).
case("an unbound list is a range error of kind list",
     check_message_list(L, 0), raises(range_error(0, 2, list, L))).
case("an unbound item is a range error of kind nonvar",
     check_message_list([I, nl], 0), raises(range_error(0, 2, nonvar, I))).
case("a list not ending in nl is a range error",
     check_message_list(['a'-[]], 0), raises(range_error(0, 2, nl_ended_list, ['a'-[]]))).
case("an item of another shape is a range error",
     check_message_list([foo, nl], 0), raises(range_error(0, 2, control_arg_pair, foo))).

case("lines are cut at every nl",
     split_message_lines(L, ['a'-[], nl, nl, 'b'-[], call(true), nl], []),
     yields(L, [[['a'-[]], [], ['b'-[], call(true)]]])).

case("print_message of an unknown message succeeds", print_message(silent, foo), true).

case("mode 5 has no name", debug_mode_name(5, N), yields(N, ['INVALID'(5)])).
case("mode 3 is debug", debug_mode_name(3, N), yields(N, [debug])).

case("a host type is cut at its first dot, then at its first dash",
     host_prefixes('x86_64-linux', Ds), yields(Ds, [['x86_64-linux', x86_64, '']])).
case("a host type with a dot is cut there first",
     host_prefixes('a-b.c-d', Ds), yields(Ds, [['a-b.c-d', 'a-b', a, '']])).
case("a host type with neither has two directories",
     host_prefixes(plain, Ds), yields(Ds, [[plain, '']])).
case("an empty host type has only ''", host_prefixes('', Ds), yields(Ds, [['']])).

case("query variables by first occurrence, each name once",
     query_var_names(f(X, g(Y, X), _), ['X' = X, 'Y' = Y], B),
     yields(B, [['X' = X, 'Y' = Y]])).
case("bound and unnamed query variables add nothing",
     query_var_names(f(a, _), [], B), yields(B, [[]])).
case("variables with identical values form one class",
     binding_classes(['X' = 1, 'Y' = 2, 'Z' = 1], C),
     yields(C, [[['X', 'Z']-1, ['Y']-2]])).

case("a question without a known form fails", ask(foo, _), fails).
case("an unbound question is an instantiation error",
     ask(Q, A), raises(instantiation_error(ask(Q, A), 1))).

% The messages of loading: context errors read goal, context, command; a
% directive's failure and exception name the file; a warning's position
% gives the line of the term's stream position.
case("a declaration after clauses is a context error of its declaration",
     generate_message_lines(normal, context_error(dynamic(p/1), 'after clauses', declaration), L),
     yields(L, [[['Context error: '-[], '~w'-[declaration], ' appeared '-[], '~w'-['after clauses']],
                 ['goal:  ~q'-[dynamic(p/1)]]]])).
case("a context that did not appear",
     generate_message_lines(normal, context_error(0, not(file_load), initialization), L),
     yields(L, [[['Context error: '-[], '~w'-['initialization hook'], ' did not appear '-[],
                  '~w'-['during load of file(s)']]]])).
case("a failing directive names its file and its goal",
     generate_message_lines(normal, command_failed('/d/f.pl', fail), L),
     yields(L, [[['Goal (directive) failed in ~w: ~q'-['/d/f.pl', fail]]]])).
case("a raising directive names its file and its goal after the error",
     generate_message_lines(normal, command_exception(instantiation_error(0, 0), '/d/f.pl', g), L),
     yields(L, [[['Instantiation error'-[]], ['Goal (directive) in ~w: ~q'-['/d/f.pl', g]]]])).
case("a warning's position is the line of the term read",
     generate_message_lines(normal, error_at(pos_and_file('$stream_position'(96, 8, 0, 96, 0), '/d/f.pl')), L),
     yields(L, [[['Approximate line: ~d, file: ~q'-[8, '/d/f.pl']]]])).
case("a position without a line names the file",
     generate_message_lines(normal, error_at(pos_and_file(0, '/d/f.pl')), L),
     yields(L, [[['File: ~q'-['/d/f.pl']]]])).
case("a position in the terminal's input prints nothing",
     generate_message_lines(normal, error_at(pos_and_file('$stream_position'(9, 2, 0, 9, 0), user)), L),
     yields(L, [[]])).
case("a permission error names its culprit once",
     generate_message_lines(normal, permission_error(0, redefine, 'built-in predicate', version/1, 0), L),
     yields(L, [[['Permission error: cannot '-[], '~w'-[redefine], ' '-[], '~w'-['built-in predicate'],
                  ' ~q'-[version/1]]]])).
