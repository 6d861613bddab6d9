% Clauses whose first arguments share keys, so that the first-argument
% index has label cells that stand for several clauses; one procedure of
% arity 6 for the general-arity label forms.
p(a, 1).
p(b, 2).
p(a, 3).
p([], 4).
p([x], 5).
p([y], 6).
p(a, 7).

q(a, 1, x, x, x, x).
q(b, 2, x, x, x, x).
q(a, 3, x, x, x, x).
q(a, 4, x, x, x, x).

collect(L) :- findall_p(a, L).
findall_p(K, [X, Y, Z]) :- p(K, X), p(K, Y), Y > X, p(K, Z), Z > Y.

% A recursion that leaves one choice point of the same disjunction at each
% level. The test after the recursive call keeps each level's frame (a call
% that ends the branch would be a last call), so every level is the next
% one's ancestor.
r(N) :- ( true ; fail ), ( N =:= 0 -> true ; N1 is N - 1, r(N1), N1 >= 0 ).
