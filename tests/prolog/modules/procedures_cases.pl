% Procedure enumeration and properties, and the definition swap.

case("procedure 0 names nothing", procedure(0, _, _, _), fails).
case("a pred_ref gives its name, arity and module",
     ( find_procedure(sp, 1, user, P), procedure(P, N, A, M) ),
     yields(N/A/M, [sp/1/user])).
case("procedures of one name in a module",
     ( procedure(_, foo, A, user), A == 2 ),
     true).
case("current_predicate/2 gives each arity of a name",
     ( current_predicate(foo, H), H = foo(_, _) ),
     true).
case("current_predicate/2 with a head",
     current_predicate(N, foo(_)),
     yields(N, [foo])).
case("current_predicate/2 with a number for the name fails",
     current_predicate(3, _),
     fails).
case("current_predicate/3 of a compiled procedure", current_predicate(sq, 1, user), true).
case("a dynamic procedure is defined", procedure_defined(dyn, 1, user), true).
case("current_atom accepts an atom", current_atom(sp), true).
case("current_atom enumerates the table",
     ( current_atom(A), A == greeting ),
     true).
case("current_atom of a compound",
     current_atom(f(x)),
     raises(type_error(current_atom(f(x)), 1, atom, f(x)))).
