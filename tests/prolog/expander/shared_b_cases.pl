% Fixture of the expander's own test: see shared_a_cases.pl.

:- dynamic seen/1.

helper(b) :-
    true.

own_b.

case("a row of the second table", helper(X), yields(X, [b])).
