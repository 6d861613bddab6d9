% The errors of the grammar-rule translation and phrase/2 (their goals are
% rebuilt by the database's error predicates).

case("a head that is not callable",
     expand_term((3 --> a), X),
     raises(type_error(expand_term((3 --> a), X), 1, callable, 3))).
case("a pushback that is not a list",
     expand_term((a, x --> b), X),
     raises(type_error(expand_term((a, x --> b), X), 1, list, x))).
case("an unbound pushback",
     expand_term((a, P --> b), X),
     raises(instantiation_error(expand_term((a, P --> b), X), 1))).
case("phrase of a number",
     phrase(3, L),
     raises(type_error(phrase(3, L), 1, callable, 3))).
case("phrase/3 of a number",
     phrase(3, L, R),
     raises(type_error(phrase(3, L, R), 1, callable, 3))).
case("phrase of a number qualified with user",
     phrase(user:3, L),
     raises(type_error(phrase(3, L), 1, callable, 3))).
% (the culprit is the raised copy of P, so it is a fresh variable here)
case("phrase of an unbound body",
     phrase(P, L),
     raises(type_error(phrase(P, L), 1, callable, _))).
case("phrase with a module that is no atom",
     phrase(3:a, L),
     raises(type_error(phrase(3:a, L), 1, atom, 3))).
case("phrase with an unbound module",
     phrase(M:a, L),
     raises(instantiation_error(phrase(M:a, L), 1))).
case("phrase of a list qualified with a module",
     phrase(user:[a, b], L, R),
     yields(L-R, [[a, b|R]-R])).
