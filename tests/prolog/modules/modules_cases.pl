% Modules: the image's module facts, current modules, the type-in module,
% import chains and the built-in test.

case("the image's module facts are installed once",
     ( install_linked_module_facts, install_linked_module_facts ),
     true).
case("user is the first current module",
     ( current_module(M) -> true ),
     yields(M, [user])).
case("user is a current module", current_module(user), true).
case("an unknown name is no current module", current_module(no_such_module), fails).
case("a current module must be an atom",
     current_module(3),
     raises(type_error(current_module(3), 1, atom, 3))).
case("the type-in module is user at first", type_in_module(M), yields(M, [user])).
case("module of the type-in module succeeds at once", module(user), true).
case("module needs an atom", module(3), raises(type_error(module(3), 1, atom, 3))).
case("atom/1 is a built-in", is_built_in(atom, 1), true).
case("a user procedure is no built-in", is_built_in(sp, 1), fails).
case("the engine's built-in entry agrees", built_in_predicate(phrase, 2), true).
case("a built-in resolves to its module",
     resolve_import(call, 1, user, D),
     yields(D, [debugger])).
case("the import chain of a built-in from user",
     import_chain(atom, 1, user, D),
     yields(D, [user, system])).
case("modules whose chain reaches a module",
     import_chain(atom, 1, M, system),
     yields(M, [user])).
case("a module's own procedure is found", ( find_procedure(sp, 1, user, P), P > 0 ), true).
case("a missing procedure is not found", find_procedure(no_such, 1, user, _), fails).
case("a module defined by no file has index 0", module_file_index(user, I), yields(I, [0])).
case("a module name for a definition must not be user",
     must_be_module_name(lists), true).
case("system modules come in their order",
     system_module(M),
     yields(M, [system, debugger, foreign, format])).
case("a meta declaration of the image is current",
     current_meta(system, phrase(2, ?)),
     true).
case("defining a module from a file",
     ( define_module(mod_a, [pa/1], [], '/src/a.pl', '/src'),
       current_module(mod_a, F) ),
     yields(F, ['/src/a.pl'])).
case("its export is recorded", current_export(mod_a, E), yields(E, [pa/1])).
case("the current modules name user first, then the user's modules",
     ( findall(M, current_module(M), [First|Rest]), member(mod_a, Rest) ),
     yields(First, [user])).
case("an import chain with an unbound module reaches a user's module",
     import_chain(pa, 1, M, mod_a),
     yields(M, [mod_a])).
case("the same exports from another file redefine it without a question",
     ( define_module(mod_a, [pa/1], [], '/src/b.pl', '/src'),
       current_module(mod_a, F) ),
     yields(F, ['/src/b.pl'])).
case("a hidden module is no longer current",
     ( '$Vantrel: hide_module'(mod_a), current_module(mod_a) ),
     fails).
