% Goal table: the errors of the list sorts (they need the kernel's
% exceptions in the image).

case("sort of a partial list", sort([a|T], S), raises(instantiation_error(sort([a|T], S), 1))).
case("sort of an unbound list", sort(L, S), raises(instantiation_error(sort(L, S), 1))).
case("sort of an improper list", sort([a|b], S), raises(type_error(sort([a|b], S), 1, list, b))).
case("msort of an improper list", msort([a, b|c], S), raises(type_error(msort([a, b|c], S), 1, list, c))).
case("keysort of a non-pair", keysort([a-1, b], S), raises(domain_error(keysort([a-1, b], S), 1, pair, b, 0))).
case("keysort of an unbound element", keysort([a-1, E], S), raises(instantiation_error(keysort([a-1, E], S), 1))).
case("keysort of an atom", keysort(foo, S), raises(type_error(keysort(foo, S), 1, list, foo))).
case("sort/3 with an order predicate names argument 2",
     sort(user:cmp, [a|b], S), raises(type_error(sort(user:cmp, [a|b], S), 2, list, b))).
% A cyclic list cannot be sorted: the error names the list's argument and
% leaves the list out of the goal.
case("sort of a cyclic list",
     (L = [b, a|L], sort(L, S)), raises(representation_error(sort(_, S), 1, 'cyclic term'))).
case("msort of a cyclic list",
     (L = [b, a|L], msort(L, S)), raises(representation_error(msort(_, S), 1, 'cyclic term'))).
case("keysort of a cyclic list",
     (L = [b-1, a-2|L], keysort(L, S)), raises(representation_error(keysort(_, S), 1, 'cyclic term'))).
case("sort/3 of a cyclic list",
     (L = [b|L], sort(user:cmp, L, S)), raises(representation_error(sort(user:cmp, _, S), 2, 'cyclic term'))).
