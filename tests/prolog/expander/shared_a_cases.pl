% Fixture of the expander's own test, with shared_b_cases.pl: both define
% helper/1 (refused) and declare seen/1 dynamic (a directive, allowed).

:- dynamic seen/1.

helper(a).

own_a.

case("a row of the first table", helper(X), yields(X, [a])).
