% Procedure properties and the definition swap: they read the module
% tables (dynamic procedures of modsys_data) and need the image's
% module facts installed (install_linked_module_facts/0, which writes
% through the database).

case("the image's module facts are installed", install_linked_module_facts, true).
case("a built-in has built_in and nothing else",
     predicate_property(atom(_), P),
     yields(P, [built_in])).
case("a meta built-in gives its declaration first",
     predicate_property(phrase(_, _), P),
     yields(P, [meta_predicate(phrase(2, ?)), built_in])).
case("an internal procedure that keeps its name gives only its declaration",
     predicate_property(system:'$Vantrel: shadow'(_, _, _), P),
     yields(P, [meta_predicate('$Vantrel: shadow'(:, :, :))])).
case("a dynamic procedure is dynamic, then interpreted",
     predicate_property(dyn(_), P),
     yields(P, [dynamic, interpreted])).
case("a compiled user procedure",
     predicate_property(sq(_), P),
     yields(P, [compiled])).
case("the three-argument form",
     predicate_property(sq(_), P, user),
     yields(P, [compiled])).
case("an unknown procedure has no properties", predicate_property(no_such(_), _), fails).
case("the head must be callable",
     predicate_property(3, P),
     raises(type_error(predicate_property(3, P), 1, callable, 3))).
case("after a swap the first name runs the second's clauses",
     ( '$Vantrel: shadow'(user:sp(_), user:sq(_), user:sp_saved(_)), sp(X) ),
     yields(X, [a])).
case("the third name runs the first's former clauses", sp_saved(X), yields(X, [1, 2])).
case("a swap onto a defined third procedure fails",
     '$Vantrel: shadow'(user:sq(_), user:foo(_), user:sp(_)),
     fails).
case("the pop gives back the three procedures",
     '$Vantrel: pop_shadow'(A, B, C),
     yields([A, B, C], [[user:sp(_), user:sq(_), user:sp_saved(_)]])).
case("after the pop the first name runs its own clauses", sp(X), yields(X, [1, 2])).
case("after the pop the third name is undefined again",
     current_predicate(sp_saved, 1, user),
     fails).
case("a pop with no swap pending fails", '$Vantrel: pop_shadow'(_, _, _), fails).
