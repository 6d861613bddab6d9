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
