% The declarations of the linked fixtures (fixtures/kinds.c, built as
% "objects dir/a;b c.o", and fixtures/prebuilt.c, built as
% "objects dir/prebuilt.so"). f_missing is declared but defined nowhere.

foreign_file('objects dir/a;b c', [f_add, f_root, f_twice_single, f_product, f_same_atom,
                                   f_next_address, f_length, f_answer, f_outputs, f_missing]).
foreign_file('objects dir/prebuilt.so', [p_negate]).

foreign(f_add, c, f_add(+integer, +integer, [-integer])).
foreign(f_root, c, f_root(+float, [-float])).
foreign(f_twice_single, c, f_twice_single(+single, [-single])).
foreign(f_product, c, f_product(+double, +double, [-double])).
foreign(f_same_atom, c, f_same_atom(+atom, [-atom])).
foreign(f_next_address, c, f_next_address(+address, [-address])).
foreign(f_length, c, f_length(+string, [-integer])).
foreign(f_answer, c, f_answer(+integer, [-string])).
foreign(f_outputs, c, f_outputs(+integer, +atom, -integer, -double, -atom, -string)).
foreign(f_missing, c, f_missing(+integer, [-integer])).
foreign(p_negate, c, p_negate(+integer, [-integer])).
