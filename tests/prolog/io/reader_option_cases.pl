% read_term/2,3 option checks and read/2's stream argument: rows that read
% no file.

case("read_term/2: an unknown option",
     read_term(T, [foo]),
     raises(domain_error(read_term(T, [foo]), 2, read_term_option, foo, 0))).
case("read_term/2: an option list that is no list",
     read_term(T, bar),
     raises(type_error(read_term(T, bar), 2, list, bar))).
case("read_term/2: a partial option list",
     read_term(T, [syntax_errors(error)|L]),
     raises(instantiation_error(read_term(T, [syntax_errors(error)|L]), 2))).
case("read_term/2: an unbound option",
     read_term(T, [O]),
     raises(instantiation_error(read_term(T, [O]), 2))).
case("read_term/2: an unknown syntax mode",
     read_term(T, [syntax_errors(loud)]),
     raises(domain_error(read_term(T, [syntax_errors(loud)]), 2, one_of([quiet, dec10, error, fail]), loud, 0))).
case("read_term/2: a syntax mode that is no atom",
     read_term(T, [syntax_errors(1)]),
     raises(type_error(read_term(T, [syntax_errors(1)]), 2, atom, 1))).
case("read_term/3: option errors name argument 3",
     read_term(user_input, T, [foo]),
     raises(domain_error(read_term(user_input, T, [foo]), 3, read_term_option, foo, 0))).
case("read/2: a stream argument that is no stream",
     read(nostream, T),
     raises(type_error(read(nostream, T), 0, stream, nostream))).
case("read/2: an unbound stream",
     read(S, T),
     raises(instantiation_error(read(S, T), 0))).
