% Goal table: the argument checkers.

case("must_be_integer accepts an integer", must_be_integer(3, 1, g), true).
case("must_be_integer: unbound", must_be_integer(_, 2, g), raises(instantiation_error(g, 2))).
case("must_be_integer: a float", must_be_integer(1.5, 2, g), raises(type_error(g, 2, integer, 1.5))).
case("must_be_number accepts a float", must_be_number(1.5, 1, g), true).
case("must_be_number: an atom", must_be_number(a, 1, g), raises(type_error(g, 1, number, a))).
case("must_be_atom accepts []", must_be_atom([], 1, g), true).
case("must_be_atom: a compound", must_be_atom(f(x), 3, g), raises(type_error(g, 3, atom, f(x)))).
case("must_be_callable accepts an atom", must_be_callable(a, 1, g), true).
case("must_be_callable: a number", must_be_callable(1, 1, g), raises(type_error(g, 1, callable, 1))).
case("must_be_compound: an atom is no compound", must_be_compound(a, 1, g), raises(type_error(g, 1, callable, a))).
case("must_be_db_reference: an atom", must_be_db_reference(a, 1, g), raises(type_error(g, 1, db_reference, a))).
case("must_be_proper_list accepts a list", must_be_proper_list([a, b], 1, g), true).
case("must_be_proper_list accepts []", must_be_proper_list([], 1, g), true).
case("must_be_proper_list: a partial list", must_be_proper_list([a|_], 1, g), raises(instantiation_error(g, 1))).
case("must_be_proper_list: an unbound element", must_be_proper_list([a, _], 1, g), raises(instantiation_error(g, 1))).
case("must_be_proper_list: another tail", must_be_proper_list([a|b], 1, g), raises(type_error(g, 1, list, [a|b]))).
case("must_be_file_spec accepts a nested spec", must_be_file_spec(library(sub(f)), 1, g), true).
case("must_be_file_spec: a number inside", must_be_file_spec(library(1), 1, g),
     raises(domain_error(g, 1, file_specification, library(1), 0))).
case("must_be_file_spec: two arguments", must_be_file_spec(f(a, b), 1, g),
     raises(domain_error(g, 1, file_specification, f(a, b), 0))).
case("must_be_file_spec: unbound", must_be_file_spec(_, 1, g), raises(instantiation_error(g, 1))).
case("must_be_file_specs accepts a list", must_be_file_specs([a, library(b)], 1, g), true).
case("must_be_file_specs: an unbound tail", must_be_file_specs([a|_], 1, g), raises(instantiation_error(g, 1))).
case("must_be_file_specs: a bad element", must_be_file_specs([a, 1], 1, g),
     raises(domain_error(g, 1, file_specification, 1, 0))).
case("must_be_one_of accepts a member", must_be_one_of(b, [a, b], 2, g), true).
case("must_be_one_of: another atom", must_be_one_of(c, [a, b], 2, g),
     raises(domain_error(g, 2, one_of([a, b]), c, 0))).
case("must_be_one_of: no atom", must_be_one_of(1, [a, b], 2, g), raises(type_error(g, 2, atom, 1))).
case("must_be_member is must_be_one_of", must_be_member(c, [a], 1, g), raises(domain_error(g, 1, one_of([a]), c, 0))).
case("must_be_integer_between accepts the bounds", (must_be_integer_between(1, 1, 3, 1, g), must_be_integer_between(3, 1, 3, 1, g)), true).
case("must_be_integer_between: outside", must_be_integer_between(4, 1, 3, 1, g),
     raises(domain_error(g, 1, between(1, 3), 4, 0))).
case("must_be_in_range: no integer", must_be_in_range(a, 1, 3, 1, g), raises(type_error(g, 1, integer, a))).
case("check_atomic_arg: a compound", check_atomic_arg(f(x), 2, g), raises(type_error(g, 2, atomic, f(x)))).
case("check_nonvar_arg: unbound", check_nonvar_arg(_, 2, g), raises(instantiation_error(g, 2))).
case("check_nonvar_arg: bound fails", check_nonvar_arg(a, 2, g), fails).
