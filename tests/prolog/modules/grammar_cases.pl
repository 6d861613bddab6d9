% Grammar rules: expand_term/2 and phrase/2,3.

case("a body of a non-terminal, a terminal and a non-terminal",
     expand_term((a --> b, [x], c), X),
     yields(X, [(a(S0, S) :- b(S0, S1), 'C'(S1, x, S2), c(S2, S))])).
case("a goal in braces binds the output",
     expand_term((a --> {p}), X),
     yields(X, [(a(S0, S) :- p, S = S0)])).
case("an empty body binds the output",
     expand_term((a --> []), X),
     yields(X, [(a(S0, S) :- S = S0)])).
case("a pushback list",
     expand_term((a, [p] --> b), X),
     yields(X, [(a(S0, S) :- b(S0, S1), 'C'(S, p, S1))])).
case("a disjunction",
     expand_term((a --> b ; c), X),
     yields(X, [(a(S0, S) :- b(S0, S) ; c(S0, S))])).
case("an if-then-else",
     expand_term((a --> b -> c ; []), X),
     yields(X, [(a(S0, S) :- (b(S0, S1) -> c(S1, S) ; S = S0))])).
case("a cut and arguments",
     expand_term((a(X0) --> !, b(X0)), X),
     yields(X0-X, [Y-(a(Y, S0, S) :- !, b(Y, S0, S))])).
case("a variable body is called by phrase",
     expand_term((a --> V), X),
     yields(V-X, [W-(a(S0, S) :- phrase(W, S0, S))])).
case("a module-qualified rule",
     expand_term(m:(a --> b), X),
     yields(X, [m:(a(S0, S) :- b(S0, S))])).
case("a term that is no rule stays", expand_term(foo, X), yields(X, [foo])).
case("an unbound term stays", expand_term(V, X), yields(V-X, [W-W])).
case("phrase of a list", phrase([a, b], L, R), yields(L-R, [[a, b|T]-T])).
case("phrase of the empty list", phrase([], L, R), yields(L-R, [T-T])).
case("phrase runs a non-terminal", phrase(greeting, [hello, world]), true).
case("phrase of a non-terminal that does not match", phrase(greeting, [hello]), fails).
