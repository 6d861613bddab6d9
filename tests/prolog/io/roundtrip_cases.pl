% writeq/1 output of awkward atoms, operators and negative numbers reads
% back as a term == the written one (reads_back/1 of term_io_support.pl).

case("reads back: 'hello world'",
     reads_back('hello world'),
     true).
case("reads back: 'A'",
     reads_back('A'),
     true).
case("reads back: '_x'",
     reads_back('_x'),
     true).
case("reads back: '\\\\'",
     reads_back('\\'),
     true).
case("reads back: ''''",
     reads_back(''''),
     true).
case("reads back: 'a''b'",
     reads_back('a''b'),
     true).
case("reads back: ','",
     reads_back(','),
     true).
case("reads back: '|'",
     reads_back('|'),
     true).
case("reads back: ''",
     reads_back(''),
     true).
case("reads back: '{}'",
     reads_back('{}'),
     true).
case("reads back: '!'",
     reads_back('!'),
     true).
case("reads back: ';'",
     reads_back(';'),
     true).
case("reads back: '.'",
     reads_back('.'),
     true).
case("reads back: 'a.b'",
     reads_back('a.b'),
     true).
case("reads back: '/*'",
     reads_back('/*'),
     true).
case("reads back: '%'",
     reads_back('%'),
     true).
case("reads back: '$VAR'",
     reads_back('$VAR'),
     true).
case("reads back: 'hello\\nworld'",
     reads_back('hello\nworld'),
     true).
case("reads back: end_of_file",
     reads_back(end_of_file),
     true).
case("reads back: -(1)",
     reads_back(-(1)),
     true).
case("reads back: -(-(1))",
     reads_back(-(-(1))),
     true).
case("reads back: -(a)",
     reads_back(-(a)),
     true).
case("reads back: -(-(a))",
     reads_back(-(-(a))),
     true).
case("reads back: -(-(-(1)))",
     reads_back(-(-(-(1)))),
     true).
case("reads back: 1 - -1",
     reads_back(1 - -1),
     true).
case("reads back: a - -1",
     reads_back(a - -1),
     true).
case("reads back: -(1)^2",
     reads_back(-(1)^2),
     true).
case("reads back: -(1^2)",
     reads_back(-(1^2)),
     true).
case("reads back: -(1)+2",
     reads_back(-(1)+2),
     true).
case("reads back: -(1+2)",
     reads_back(-(1+2)),
     true).
case("reads back: -(-1)",
     reads_back(-(-1)),
     true).
case("reads back: -(-(1.5))",
     reads_back(-(-(1.5))),
     true).
case("reads back: -(2.5)",
     reads_back(-(2.5)),
     true).
case("reads back: 1 + -2",
     reads_back(1 + -2),
     true).
case("reads back: -1",
     reads_back(-1),
     true).
case("reads back: -1.5",
     reads_back(-1.5),
     true).
case("reads back: -(-1.5)",
     reads_back(-(-1.5)),
     true).
case("reads back: f(-1, [-1], -(1))",
     reads_back(f(-1, [-1], -(1))),
     true).
case("reads back: 1-(2-3)",
     reads_back(1-(2-3)),
     true).
case("reads back: (1-2)-3",
     reads_back((1-2)-3),
     true).
case("reads back: 2^3^4",
     reads_back(2^3^4),
     true).
case("reads back: (2^3)^4",
     reads_back((2^3)^4),
     true).
case("reads back: a*(b+c)",
     reads_back(a*(b+c)),
     true).
case("reads back: (a:-b)",
     reads_back((a:-b)),
     true).
case("reads back: f((a:-b))",
     reads_back(f((a:-b))),
     true).
case("reads back: (a:-b,c;d->e)",
     reads_back((a:-b,c;d->e)),
     true).
case("reads back: ((a:-b):-c)",
     reads_back(((a:-b):-c)),
     true).
case("reads back: \\+(\\+)",
     reads_back(\+(\+)),
     true).
case("reads back: \\+(a,b)",
     reads_back(\+(a,b)),
     true).
case("reads back: \\+a",
     reads_back(\+a),
     true).
case("reads back: [-]",
     reads_back([-]),
     true).
case("reads back: f(:-)",
     reads_back(f(:-)),
     true).
case("reads back: (:-)",
     reads_back((:-)),
     true).
case("reads back: [(:-)]",
     reads_back([(:-)]),
     true).
case("reads back: (:-a)",
     reads_back((:-a)),
     true).
case("reads back: f((:-a))",
     reads_back(f((:-a))),
     true).
case("reads back: -(+)",
     reads_back(-(+)),
     true).
case("reads back: -(-)",
     reads_back(-(-)),
     true).
case("reads back: f(-, +)",
     reads_back(f(-, +)),
     true).
case("reads back: a = \\+",
     reads_back(a = \+),
     true).
case("reads back: (a,b)",
     reads_back((a,b)),
     true).
case("reads back: f((a,b))",
     reads_back(f((a,b))),
     true).
case("reads back: (a;b)",
     reads_back((a;b)),
     true).
case("reads back: (a->b;c)",
     reads_back((a->b;c)),
     true).
case("reads back: f((a;b))",
     reads_back(f((a;b))),
     true).
case("reads back: '|'(a,b)",
     reads_back('|'(a,b)),
     true).
case("reads back: mod(a,b)",
     reads_back(mod(a,b)),
     true).
case("reads back: -(mod(a,b))",
     reads_back(-(mod(a,b))),
     true).
case("reads back: a mod b mod c",
     reads_back(a mod b mod c),
     true).
case("reads back: [a|b]",
     reads_back([a|b]),
     true).
case("reads back: [a,b|c]",
     reads_back([a,b|c]),
     true).
case("reads back: {a,b}",
     reads_back({a,b}),
     true).
case("reads back: {x}",
     reads_back({x}),
     true).
case("reads back: dynamic",
     reads_back(dynamic),
     true).
case("reads back: f(dynamic)",
     reads_back(f(dynamic)),
     true).
case("reads back: -(dynamic)",
     reads_back(-(dynamic)),
     true).
case("reads back: (dynamic)-a",
     reads_back((dynamic)-a),
     true).
case("reads back: (:- dynamic foo/1)",
     reads_back((:- dynamic foo/1)),
     true).
case("reads back: is",
     reads_back(is),
     true).
case("reads back: f(is)",
     reads_back(f(is)),
     true).
case("reads back: is(a)",
     reads_back(is(a)),
     true).
case("reads back: 1.0e10",
     reads_back(1.0e10),
     true).
case("reads back: 1.0e-10",
     reads_back(1.0e-10),
     true).
case("reads back: 123456789",
     reads_back(123456789),
     true).
case("reads back: \"abc\"",
     reads_back("abc"),
     true).
% A prefix operator written before a list, a curly term, a quoted atom or a
% negative number takes no space (spy[a/1], the goal that spy/1's errors
% show) and still reads back as the operator applied to that operand.
case("reads back: spy([a/1])",
     reads_back(spy([a/1])),
     true).
case("reads back: spy([a/1, b/2])",
     reads_back(spy([a/1, b/2])),
     true).
case("reads back: nospy([])",
     reads_back(nospy([])),
     true).
case("reads back: spy({a})",
     reads_back(spy({a})),
     true).
case("reads back: spy('A')",
     reads_back(spy('A')),
     true).
case("reads back: spy(-1)",
     reads_back(spy(-1)),
     true).
case("reads back: spy(-(1))",
     reads_back(spy(-(1))),
     true).
case("reads back: \\+[a]",
     reads_back(\+[a]),
     true).
case("reads back: f(spy([a/1]), [spy(x)])",
     reads_back(f(spy([a/1]), [spy(x)])),
     true).
