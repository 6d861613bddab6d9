% The editor's packets as items, the escaping of their strings, the mode
% line's fields, and the help system's references and topics.

case("a plain name goes out as it is", emacs_string('foo.pl', S), yields(S, ['foo.pl'])).
case("quotes and backslashes are escaped", emacs_string('a"b\\c', S), yields(S, ['a\\"b\\\\c'])).
case("framing bytes are escaped in octal", emacs_string('a\035\b\036\', S), yields(S, ['a\\035b\\036'])).
case("a number's text", emacs_string(12, S), yields(S, ['12'])).
case("the mode line escapes only framing bytes", emacs_frame_safe('a"\035\', S), yields(S, ['a"\\035'])).

case("term reading mode", emacs_packet_items(term_reading_mode, _, I), yields(I, [a])).
case("debugger prompt", emacs_packet_items(at_debugger_prompt, _, I), yields(I, ['(@debug)'])).
case("help file", emacs_packet_items(help, '/t/m.mnu', I), yields(I, [['(@help "', '/t/m.mnu', '")']])).
case("manual file", emacs_packet_items(manual, f, I), yields(I, [['(@manual "', f, '")']])).
case("directory changed", emacs_packet_items(cd1, '/a b', I), yields(I, [['(@cd "', '/a b', '" 1)']])).
case("directory not changed", emacs_packet_items(cd2, x, I), yields(I, [['(@cd "', x, '" 0)']])).
case("clear the definitions", emacs_packet_items(clear_fd_buffer, _, I), yields(I, ['(@fd-clear)'])).
case("a definition's file",
     emacs_packet_items(fd_file, foo/2-'/home/a.pl', I),
     yields(I, [['(@fd-in "\\"', foo, '\\" ', 2, ' ', '/home/a.pl', '")']])).
case("a name inside the string inside the string is escaped twice",
     emacs_packet_items(fd_file, 'a"b'/0-f, I),
     yields(I, [['(@fd-in "\\"', 'a\\\\\\"b', '\\" ', 0, ' ', f, '")']])).
case("a predicate", emacs_packet_items(fd_pred, foo/(-1), I), yields(I, [['(@fd-pred "', foo, '" ', -1, ')']])).
case("the end of a search",
     emacs_packet_items(find_definition, args(undefined, debug), I),
     yields(I, [['(@find "', undefined, '" "', debug, '")']])).
case("a library", emacs_packet_items(library, '/l/x.pl', I), yields(I, [['(@lib "', '/l/x.pl', '")']])).
case("the version", emacs_packet_items(get_version, '/opt/v', I), yields(I, [['(@ver "', '/opt/v', '")']])).
case("an unknown kind", emacs_packet_items(foo, _, _), fails).
case("a packet with a bad item is not written", send_emacs_packet(mode_line, message(f(x), [], [])), fails).
case("items: atoms, integers, tabs and lists", emacs_items_writable([a, 1, tab(3), [[], b]]), true).
case("an unbound item", emacs_items_writable([a, _]), fails).

case("user, nodebug, level 0: 46 blanks",
     emacs_mode_line_fields(user, nodebug, 0, F),
     yields(F, [message(tab(25), tab(6), tab(15))])).
case("a module of 19 characters: two blanks after it",
     emacs_mode_line_fields(abcdefghijklmnopqrs, trace, 2, F),
     yields(F, [message([tab(5), 'Module: ', abcdefghijklmnopqrs, tab(2)], [trace, tab(1)],
                        [tab(8), 'Level: ', 2])])).
case("a module of 20 characters: one blank",
     emacs_mode_line_fields(abcdefghijklmnopqrst, debug, 0, F),
     yields(F, [message([tab(5), 'Module: ', abcdefghijklmnopqrst, tab(1)], [debug, tab(1)], tab(15))])).
case("a longer module: one blank",
     emacs_mode_line_fields(abcdefghijklmnopqrstuvwxyz, nodebug, 0, F),
     yields(F, [message([tab(5), 'Module: ', abcdefghijklmnopqrstuvwxyz, tab(1)], tab(6), tab(15))])).

case("the editor interface is off without +C", under_emacs, fails).
case("no editor file without +C", emacs_temp_file(_), fails).
case("capture_version needs the editor file", capture_version, fails).

case("a reference without parts", help_reference_place(abc, R, A, M), yields(R-A-M, [abc-'abc.a'-abc])).
case("parts in three digits", help_reference_place(a-1-12, R, A, M), yields(R-A-M, ['a-1-12'-'a.a'-a001012])).
case("a reference as an atom", help_reference_place('x-2', R, A, M), yields(R-A-M, ['x-2'-'x.a'-x002])).
case("a part above 999", help_reference_place(a-1000, _, _, _), fails).
case("an empty part", help_reference_place('a-', _, _, _), fails).
case("a part that is not a number", help_reference_place('a-b', _, _, _), fails).
case("a topic's text", help_topic_codes('Foo_Bar', C), yields(C, ["Foo_Bar"])).
case("A-B and A/B", help_topic_codes(foo-bar/2, C), yields(C, ["foo-bar/2"])).
case("a code list", help_topic_codes("ab c", C), yields(C, ["ab c"])).
case("another term: its name and arity", help_topic_codes(f(x, y), C), yields(C, ["f/2"])).
case("a file directly inside the temporary directory",
     ( emacs_temp_directory(D), atom_chars(D, C0), help_codes_append(C0, "/vrx.pl", C),
       atom_chars(F, C), emacs_in_temp_directory(F) ),
     true).
case("a file outside the temporary directory is not deleted at exit",
     emacs_in_temp_directory('/etc/passwd'),
     fails).
case("a way out of the temporary directory is not inside it",
     ( emacs_temp_directory(D), atom_chars(D, C0), help_codes_append(C0, "/../etc/x", C),
       atom_chars(F, C), emacs_in_temp_directory(F) ),
     fails).
case("a file in a folder below the temporary directory is not inside it",
     ( emacs_temp_directory(D), atom_chars(D, C0), help_codes_append(C0, "/sub/x", C),
       atom_chars(F, C), emacs_in_temp_directory(F) ),
     fails).
