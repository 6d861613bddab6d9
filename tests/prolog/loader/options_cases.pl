% The option record of load_files/2 and the argument errors of the family,
% all raised before any file is looked at.

options_of(Options, Record) :-
    new_load_record(R0),
    check_options(load_files, Options, g, 2, R0),
    complete_load_record(R0, g, 2, Record).

case("the defaults", options_of([], R), yields(R, [opt(true, latest, false, all, false, run_time, false)])).
case("the last occurrence wins", options_of([if(changed), if(true)], R), yields(R, [opt(true, latest, false, all, false, run_time, false)])).
case("an import list forces must_be_module", options_of([imports([p/1]), must_be_module(false)], R), yields(R, [opt(true, latest, true, [p/1], false, run_time, false)])).
case("all imports keep must_be_module", options_of([imports(all)], R), yields(R, [opt(true, latest, false, all, false, run_time, false)])).
case("load_type and silent", options_of([load_type(vof), silent(true)], R), yields(R, [opt(true, vof, false, all, false, run_time, true)])).
case("set_load_option replaces one field", set_load_option(if(changed), opt(a, b, c, d, e, f, g), R), yields(R, [opt(changed, b, c, d, e, f, g)])).
case("load_option reads one field", load_option(load_type(T), opt(a, b, c, d, e, f, g)), yields(T, [b])).
case("file_type of latest", file_type(opt(_, latest, _, _, _, _, _), K), yields(K, [latest])).
case("file_type of compile", file_type(opt(_, compile, _, _, _, _, _), K), yields(K, [source])).

case("an unknown option", load_files(f, [bogus]), raises(domain_error(load_files(f, [bogus]), 2, 'valid option', bogus, 0))).
case("a bad silent value", load_files(f, [silent(maybe)]), raises(domain_error(load_files(f, [silent(maybe)]), 2, one_of([false, true]), maybe, 0))).
case("a bad if value", load_files(f, [if(sometimes)]), raises(domain_error(load_files(f, [if(sometimes)]), 2, one_of([true, changed]), sometimes, 0))).
case("unbound options", load_files(f, O), raises(instantiation_error(load_files(f, O), 2))).
case("an unbound option", load_files(f, [O]), raises(instantiation_error(load_files(f, [O]), 2))).
case("an unbound option value", load_files(f, [if(V)]), raises(instantiation_error(load_files(f, [if(V)]), 2))).
case("options not a list", load_files(f, foo), raises(type_error(load_files(f, foo), 2, list, foo))).
case("a partial option list", load_files(f, [if(true)|foo]), raises(type_error(load_files(f, [if(true)|foo]), 2, list, foo))).
case("an import list that is none", use_module(f, foo), raises(domain_error(use_module(f, foo), 0, list_or_all, foo, 0))).
case("an import element that is none", use_module(f, [p]), raises(domain_error(use_module(f, [p]), 0, predicate_specification, p, 0))).
case("an import arity out of range", use_module(f, [p/256]), raises(domain_error(use_module(f, [p/256]), 0, between(0, 255), 256, 0))).
case("an unbound file", load_files(F), raises(instantiation_error(load_files(F), 0))).
case("a file that is no specification", load_files([f, 3]), raises(domain_error(load_files([f, 3]), 0, file_specification, 3, 0))).
case("an unbound module", load_files(M:f), raises(instantiation_error(load_files(M:f), 0))).
case("a module that is no atom", consult(3:f), raises(type_error(consult(3:f), 0, atom, 3))).
case("use_module/3 with a number module", use_module(3, f, all), raises(type_error(use_module(3, f, all), 1, atom_or_variable, 3))).
case("no files load nothing", load_files([]), true).
