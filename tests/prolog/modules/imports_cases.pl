% Imports without name clashes: single imports into user make their link
% at once; a whole import into another module links on the first call.

case("set-up: lib is a module exporting twice/2 and thrice/2",
     ( assert_module(user_module(lib), modsys_data),
       assert_module(has_module_property(twice, 2, lib, exported), modsys_data),
       assert_module(has_module_property(thrice, 2, lib, exported), modsys_data) ),
     true).
case("lib is current", current_module(lib), true).
case("lib's exports", current_export(lib, E), yields(E, [twice/2, thrice/2])).
case("importing one name into user", import_module([twice/2], user, lib), true).
case("the import is recorded", modsys_data:imported(twice, 2, user, lib), true).
case("user sees lib's twice/2", resolve_import(twice, 2, user, D), yields(D, [lib])).
case("user holds a link for it",
     ( find_procedure(twice, 2, user, P), procedure_flags(P, F), F /\ 64 =\= 0 ),
     true).
case("the link calls lib's procedure", twice(4, Y), yields(Y, [8])).
case("a link is no current predicate", current_predicate(twice, 2, user), fails).
case("the import shows as a property",
     predicate_property(twice(_, _), imported_from(M)),
     yields(M, [lib])).
case("importing the same name again changes nothing",
     ( import_module([twice/2], user, lib), modsys_data:imported(twice, 2, user, lib) ),
     true).
case("an empty import list is marked once",
     ( import_module([], app, lib), import_module([], app, lib),
       modsys_data:imported(0, 0, app, M) ),
     yields(M, [lib])).
case("app imports all of lib", import_module(all, app, lib), true).
case("the whole import is recorded", modsys_data:imports_module(app, lib), true).
case("app has no link before the first call",
     ( find_procedure(thrice, 2, app, P), procedure_flags(P, F), F /\ 64 =\= 0 ),
     fails).
case("the first call runs lib's procedure", app:use_thrice(Y), yields(Y, [6])).
case("the first call made the link in app",
     ( find_procedure(thrice, 2, app, P), procedure_flags(P, F), F /\ 64 =\= 0 ),
     true).
case("the link in app is no current predicate", current_predicate(thrice, 2, app), fails).
case("a second call goes through the link", app:use_thrice(Y), yields(Y, [6])).
case("the import chain from app", import_chain(thrice, 2, app, D), yields(D, [app, lib])).
