% The declaration checks of load_foreign_files/2 and
% load_foreign_executable/1, their link names and the languages. Each row
% checks the declarations of one file spec of module user
% (declarations_program.pl) with the goal g.

decls(F, Ds, Es) :-
    foreign_declarations([F], user, g, Ds, Es).

case("valid languages in order", valid_language(L), yields(L, [c, fortran, pascal, win32])).
case("every kind of good declaration", decls(good, Ds, Es),
     yields(Ds-Es, [[foreign_decl(f_add, c, f_add(+integer, +integer, [-integer]), f_add),
                     foreign_decl(f_out, c, f_out(+float, -double, -atom, -term, -string), f_out),
                     foreign_decl(f_win, win32, f_win(+integer, +integer, [-integer]), 'f_win@8'),
                     foreign_decl(g_pascal_out, pascal, g_pascal_out(-string(10)), g_pascal_out),
                     foreign_decl(d_default, c, d_default(+string, [-atom]), d_default),
                     foreign_decl(f_address, fortran, f_address(+address(node), +string(8), [-single]), f_address)]-[]])).
case("win32 link name counts the parameters besides the result",
     (foreign_link_name(f, win32, f(+integer, +integer, [-integer]), A),
      foreign_link_name(h, win32, h, B),
      foreign_link_name(k, c, k(+integer), C)),
     yields(A-B-C, ['f@8'-'h@0'-k])).
case("two result parameters", decls(two_results, Ds, Es),
     yields(Ds-Es, [[]-[consistency_error(foreign(two, c, two([-integer], [-float])), [-integer], [-float],
                                          'only one result parameter may be specified')]])).
case("no foreign_file declaration", decls(missing, Ds, Es),
     yields(Ds-Es, [[]-[existence_error(g, 1, clause, foreign_file(missing, _), 0)]])).
case("unbound function list", decls(unbound_list, Ds, Es),
     yields(Ds-Es, [[]-[instantiation_error(g, 2)]])).
case("partial function list", decls(partial_list, Ds, Es),
     yields(Ds-Es, [[]-[type_error(g, 2, list, [f_add|_])]])).
case("unbound function name", decls(hole, Ds, Es),
     yields(Ds-Es, [[]-[instantiation_error(g, 2), type_error(g, 2, list, [f_add, _])]])).
case("function list not a list", decls(not_list, Ds, Es),
     yields(Ds-Es, [[]-[type_error(g, 2, list, foo)]])).
case("function name not an atom", decls(number_name, Ds, Es),
     yields(Ds-Es, [[]-[type_error(g, 2, atom, 3)]])).
case("function without a declaration", decls(undeclared, Ds, Es),
     yields(Ds-Es, [[]-[existence_error(g, 1, clause, foreign(nowhere, _, _), 0)]])).
case("unknown language", decls(cobol, Ds, Es),
     yields(Ds-Es, [[]-[domain_error(g, 2, one_of([c, fortran, pascal, win32]), cobol, 0)]])).
case("language not an atom", decls(number_language, Ds, Es),
     yields(Ds-Es, [[]-[type_error(g, 2, atom, 3)]])).
case("pascal string result", decls(pascal_result, Ds, Es),
     yields(Ds-Es, [[]-[context_error(foreign(g_pascal_result, pascal, g([-string(10)])), language(pascal),
                                      argspec([-string(10)]))]])).
case("c string with a size", decls(c_string_size, Ds, Es),
     yields(Ds-Es, [[]-[context_error(foreign(g_c_string_size, c, g(+string(10))), language(c),
                                      argspec(+string(10)))]])).
case("fortran string without a size", decls(fortran_string, Ds, Es),
     yields(Ds-Es, [[]-[context_error(foreign(fortran_string, fortran, p(+string)), language(fortran),
                                      argspec(+string))]])).
case("specification not callable", decls(not_callable, Ds, Es),
     yields(Ds-Es, [[]-[type_error(foreign(not_callable, c, 42), 3, callable, 42)]])).
case("unbound parameter", decls(unbound_parameter, Ds, Es),
     yields(Ds-Es, [[]-[instantiation_error(foreign(unbound_parameter, c, p(+integer, _)), 3)]])).
case("parameter without a mode", decls(plain_parameter, Ds, Es),
     yields(Ds-Es, [[]-[type_error(foreign(plain_parameter, c, p(integer)), 3,
                                   'foreign parameter specification', integer)]])).
case("unknown parameter type", decls(unknown_type, Ds, Es),
     yields(Ds-Es, [[]-[type_error(foreign(unknown_type, c, p(+blob)), 3, 'foreign parameter type', blob)]])).
case("star is never a type", decls(star_type, Ds, Es),
     yields(Ds-Es, [[]-[type_error(foreign(star_type, c, p(+(*))), 3, 'foreign parameter type', *)]])).
case("every problem of a file is reported, the good ones kept", decls(several, Ds, Es),
     yields(Ds-Es, [[foreign_decl(f_add, c, f_add(+integer, +integer, [-integer]), f_add)]-
                    [consistency_error(foreign(two, c, two([-integer], [-float])), [-integer], [-float],
                                       'only one result parameter may be specified'),
                     existence_error(g, 1, clause, foreign(nowhere, _, _), 0)]])).
case("loading no object file links nothing", load_foreign_files(user:[], []), true).
case("libraries unbound", load_foreign_files(user:[], L),
     raises(instantiation_error(load_foreign_files(user:[], L), 2))).
case("libraries not a list", load_foreign_files(user:[], '-lm'),
     raises(type_error(load_foreign_files(user:[], '-lm'), 2, list, '-lm'))).
case("an object file spec that is no file spec", load_foreign_files(user:[f(a, b)], []),
     raises(domain_error(load_foreign_files(user:[f(a, b)], []), 1, file_specification, f(a, b), 0))).
