% Goal table: the errors of univ, length and the conversions (they need
% the kernel's exceptions in the image).

case("univ with a compound functor",
     T =.. [f(x), a], raises(domain_error(T =.. [f(x), a], 2, atomic, f(x), 0))).
case("univ with a partial list", T =.. [foo|X], raises(instantiation_error(T =.. [foo|X], 2))).
case("univ with an improper list",
     T =.. [foo|bar], raises(domain_error(T =.. [foo|bar], 2, list, [foo|bar], 0))).
case("univ of a bound term with the empty list",
     f(a) =.. [], raises(range_error(f(a) =.. [], 2, list, []))).
case("univ with both unbound", T =.. L, raises(instantiation_error(T =.. L, 2))).
case("univ with an unbound functor", T =.. [F, a], raises(instantiation_error(T =.. [F, a], 2))).
case("univ with an atomic list", T =.. foo, raises(type_error(T =.. foo, 2, list, foo))).
case("univ with 256 arguments",
     (   length(As, 256),
         on_exception(E, _ =.. [f|As], true),
         E = representation_error(_ =.. [F|Xs], 2, W),
         length(Xs, N)
     ),
     yields(W-F-N, [(length>256)-f-256])).
case("length of an atom", length(L, a), raises(type_error(length(L, a), 2, integer, a))).
case("atom_chars with a zero code",
     atom_chars(X, [104, 0]), raises(domain_error(atom_chars(X, [104, 0]), 2, char, 0, 0))).
case("atom_chars with a non-integer element",
     atom_chars(X, [a]), raises(type_error(atom_chars(X, [a]), 2, integer, a))).
case("atom_chars with a partial list",
     atom_chars(X, [104|T]), raises(instantiation_error(atom_chars(X, [104|T]), 2))).
case("atom_chars with an improper list",
     atom_chars(X, [104|t]), raises(type_error(atom_chars(X, [104|t]), 2, list, t))).
case("atom_chars of a number", atom_chars(12, L), raises(type_error(atom_chars(12, L), 1, atom, 12))).
case("number_chars of a too large integer",
     number_chars(N, "99999999999"),
     raises(representation_error(number_chars(N, "99999999999"), 1, 'integer overflow'))).
case("number_chars of an atom", number_chars(a, L), raises(type_error(number_chars(a, L), 1, number, a))).
case("name of a compound", name(f(x), L), raises(type_error(name(f(x), L), 1, 'atom or number', f(x)))).

% A code list longer than the token buffer converts (65532 codes) is the
% list's error, whatever its text would have been; one code fewer
% converts. Each row gives the failing predicate, the argument and the
% reason (the culprit list is too long to spell out).
case("name of an over-long list of letters",
     ( repeated_codes(65533, 0'a, L),
       on_exception(representation_error(G, A, R), name(_, L), true),
       functor(G, F, _) ),
     yields(F-A-R, [name-2-(length>65532)])).
case("name of an over-long list of digits",
     ( repeated_codes(65533, 0'1, L),
       on_exception(representation_error(G, A, R), name(_, L), true),
       functor(G, F, _) ),
     yields(F-A-R, [name-2-(length>65532)])).
case("number_chars of an over-long list of letters",
     ( repeated_codes(70000, 0'a, L),
       on_exception(representation_error(G, A, R), number_chars(_, L), true),
       functor(G, F, _) ),
     yields(F-A-R, [number_chars-2-(length>65532)])).
case("number_chars of an over-long list of digits",
     ( repeated_codes(65533, 0'7, L),
       on_exception(representation_error(G, A, R), number_chars(_, L), true),
       functor(G, F, _) ),
     yields(F-A-R, [number_chars-2-(length>65532)])).
case("name of the longest list makes an atom",
     ( repeated_codes(65532, 0'a, L),
       name(X, L),
       atom_chars(X, L2),
       (   L2 == L
       ->  Same = true
       ;   Same = false
       ) ),
     yields(Same, [true])).
case("number_chars of one past the largest integer",
     number_chars(N, "2147483648"),
     raises(representation_error(number_chars(N, "2147483648"), 1, 'integer overflow'))).

% repeated_codes(+N, +C, -L): L is a list of N copies of the code C.
repeated_codes(0, _, L) :-
    !,
    L = [].
repeated_codes(N, C, [C|L]) :-
    M is N - 1,
    repeated_codes(M, C, L).

% A cyclic list has no length and no reverse, and cannot be a term's
% arguments; the cyclic argument is left out of the goal in the error, as
% an error term must be stored to be raised.
case("length of a cyclic list",
     (L = [a|L], length(L, N)), raises(representation_error(length(_, N), 1, 'cyclic term'))).
case("length of a list whose cycle starts late",
     (L = [1, 2, 3|T], T = [4, 5|T], length(L, N)),
     raises(representation_error(length(_, N), 1, 'cyclic term'))).
case("reverse of a cyclic list",
     (L = [a, b|L], reverse(L, R)), raises(representation_error(reverse(_, R), 1, 'cyclic term'))).
case("univ with a cyclic argument list",
     (L = [a|L], T =.. [f|L]), raises(representation_error(T =.. _, 2, 'cyclic term'))).
case("subsumes_chk of a cyclic specific term",
     (X = f(X), subsumes_chk(f(Y), X)), raises(representation_error(subsumes_chk(f(Y), _), 2, 'cyclic term'))).
