% style_check/1 and no_style_check/1.

style_words(S, D, M) :-
    pseudo_word(single_var, S),
    pseudo_word(discontiguous, D),
    pseudo_word(multiple, M).

case("style_check of an unknown check", style_check(foo), raises(domain_error(style_check(foo), 1, one_of([all, single_var, discontiguous, multiple]), foo, 0))).
case("style_check unbound", style_check(X), raises(instantiation_error(style_check(X), 1))).
case("no_style_check of a number", no_style_check(1), raises(type_error(no_style_check(1), 1, atom, 1))).
case("no_style_check(all) turns every check off", (no_style_check(all), style_words(S, D, M), style_check(all)), yields(S-D-M, [0-0-0])).
case("one check off", (style_check(all), no_style_check(discontiguous), style_words(S, D, M), style_check(all)), yields(S-D-M, [1-0-1])).
case("style_check(all) turns every check on", (no_style_check(all), style_check(all), style_words(S, D, M)), yields(S-D-M, [1-1-1])).
case("singleton names joined", (joined_names(['A', 'Bc'], T), atom_chars(A, T)), yields(A, ['A, Bc'])).
case("one singleton name", (joined_names(['X'], T), atom_chars(A, T)), yields(A, ['X'])).
