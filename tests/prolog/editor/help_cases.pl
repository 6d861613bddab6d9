% help/0,1, manual/0,1 and '$manual_prev_next'/3 on the fixtures of
% help_support.pl; what they show is paged on the current output.

case("a variable topic is refused", help(_), fails).
case("a topic with a variable is refused", help(foo(_)), fails).
case("no matching line: nothing shown", shown(help(zzz), T), yields(T, [[]])).
case("two matching lines: the menu",
     shown(help(foo), T),
     yields(T, ["\n\t\t\tVantrel Prolog Help System\n\n   1 - foo bar baz {manual(x-2)}\n   2 - foo_quux {manual(x-1)}\n\n{menu}\n"])).
case("one matching line: its section without a menu",
     shown(help('Foo_Bar'), T), yields(T, ["Section two\ntext\n\n"])).
case("upper case, - and _ match alike",
     shown(help('foo-bar'), T), yields(T, ["Section two\ntext\n\n"])).
case("a section by its reference", shown(manual(x-1), T), yields(T, ["Section one\nof manual x\ntext\n\n"])).
case("a reference as an atom", shown(manual('x-3'), T), yields(T, ["Section three\ntext\n\n"])).
case("parts in three digits", shown(manual(a-1-12), T), yields(T, ["Part a-1-12\ntext\n\n"])).
case("a part above 999 is help on the reference", shown(manual(a-1000), T), yields(T, [[]])).
case("a missing section whose line leads back to it ends with the menu",
     shown(help(loopy), T),
     yields(T, ["\n\t\t\tVantrel Prolog Help System\n\n   1 - loopy {manual(loopy)}\n\n{menu}\n"])).
case("a line without a reference ends with the menu",
     shown(help(missing), T),
     yields(T, ["\n\t\t\tVantrel Prolog Help System\n\n   1 - missing ref line\n\n{menu}\n"])).
case("the user's hook shows the menu", shown(help(hooked), T), yields(T, [[]])).
case("a hook that raises: the menu is paged",
     shown(help(raising), T),
     yields(T, ["\n\t\t\tVantrel Prolog Help System\n\n   1 - raising one\n   2 - raising two\n\n{menu}\n"])).
case("the manuals menu",
     shown(manual, T),
     yields(T, ["\n\t\t\tVantrel Prolog Help System\n\n   1 - Manual x {manual(x)}\n   2 - Manual a {manual(a)}\n\n{menu}\n"])).
case("a section's neighbours", '$manual_prev_next'('x-2', P, N), yields(P-N, ['Section one'-'Section three'])).
case("the first section has no previous", '$manual_prev_next'('x-1', P, N), yields(P-N, [''-'Section two'])).
case("neighbours of a missing section", '$manual_prev_next'('x-9', _, _), fails).
case("neighbours without an archive", '$manual_prev_next'('q-1', _, _), fails).
case("a topic of 80 characters cannot be searched",
     on_exception(permission_error(help(_), open, 'help index file', _, 0),
                  help('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'),
                  true),
     true).
