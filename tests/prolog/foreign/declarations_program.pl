% The user's foreign declarations that the declaration table checks: one
% foreign_file/2 fact per file spec, the functions declared by foreign/3
% (or foreign/2 for language c).

foreign_file(good, [f_add, f_out, f_win, g_pascal_out, d_default, f_address]).
foreign_file(two_results, [two]).
foreign_file(unbound_list, _).
foreign_file(partial_list, [f_add|_]).
foreign_file(hole, [f_add, _]).
foreign_file(not_list, foo).
foreign_file(number_name, [3]).
foreign_file(undeclared, [nowhere]).
foreign_file(cobol, [in_cobol]).
foreign_file(number_language, [number_language]).
foreign_file(pascal_result, [g_pascal_result]).
foreign_file(c_string_size, [g_c_string_size]).
foreign_file(not_callable, [not_callable]).
foreign_file(unbound_parameter, [unbound_parameter]).
foreign_file(plain_parameter, [plain_parameter]).
foreign_file(unknown_type, [unknown_type]).
foreign_file(star_type, [star_type]).
foreign_file(fortran_string, [fortran_string]).
foreign_file(several, [two, nowhere, f_add]).

foreign(f_add, c, f_add(+integer, +integer, [-integer])).
foreign(f_out, c, f_out(+float, -double, -atom, -term, -string)).
foreign(f_win, win32, f_win(+integer, +integer, [-integer])).
foreign(g_pascal_out, pascal, g_pascal_out(-string(10))).
foreign(f_address, fortran, f_address(+address(node), +string(8), [-single])).
foreign(two, c, two([-integer], [-float])).
foreign(in_cobol, cobol, in_cobol).
foreign(number_language, 3, number_language).
foreign(g_pascal_result, pascal, g([-string(10)])).
foreign(g_c_string_size, c, g(+string(10))).
foreign(not_callable, c, 42).
foreign(unbound_parameter, c, p(+integer, _)).
foreign(plain_parameter, c, p(integer)).
foreign(unknown_type, c, p(+blob)).
foreign(star_type, c, p(+(*))).
foreign(fortran_string, fortran, p(+string)).

foreign(d_default, d_default(+string, [-atom])).
