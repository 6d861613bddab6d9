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
