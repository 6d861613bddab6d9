% The user program the module-system tables run against: compiled
% procedures for the definition swap, a dynamic one, procedures of one name
% and several arities, and a grammar rule.

:- dynamic dyn/1.

sp(1).
sp(2).

sq(a).

foo(1).

foo(1, 2).

greeting --> [hello], [world].

