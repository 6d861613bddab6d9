% initialization/1 and prolog_load_context/2 outside a load (they read
% the loader's tables, which need the kernel's database in the image).

case("initialization outside a load", initialization(foo), raises(context_error(initialization(foo), not(file_load), initialization))).
case("initialization of a variable", initialization(_), raises(instantiation_error(initialization(_), 1))).
case("initialization of a number", initialization(3), raises(type_error(initialization(3), 1, callable, 3))).
case("initialization with a number module", initialization(3:foo), raises(type_error(initialization(3:foo), 1, atom, 3))).
case("no load context outside a load", prolog_load_context(file, _), fails).
